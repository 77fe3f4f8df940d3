// The shared pieces of scratch additions and their delete options.
#include "cli/scratch_add.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace orvane::cli {
namespace {

TEST(ScratchAdd, DeleteOptionsAndTheirWords) {
  auto dir_alone = read_delete_source_flags({{"delete-source-dir", {"true"}}});
  ASSERT_FALSE(dir_alone);
  EXPECT_EQ(dir_alone.error().message, "--delete-source-dir requires --delete-source");
  auto both = read_delete_source_flags({{"delete-source", {"true"}}, {"delete-source-dir", {"true"}}});
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->delete_source_dir);
  EXPECT_FALSE(read_delete_source_flags({{"delete-source", {"yes"}}})->delete_source) << "only \"true\" counts";

  // The warnings name the option as typed, whichever help the program's
  // environment shows: the verbs' own, or the old launch form the client
  // rewrote into it; no other spelling a request might carry.
  for (const char* unreleased : {"0", "1"}) {
    ::setenv("ORVANE_CLI_SHOW_UNRELEASED", unreleased, 1);
    EXPECT_EQ(both->option, "--delete-source");
    EXPECT_EQ(fence_warning(both->option, "ライブラリルートの配下にある"), "--delete-source: the file will be kept because it is inside a library");
    EXPECT_EQ(fence_warning(both->option, "something new"), "--delete-source: the file will be kept because the safety checks could not be completed");
  }
  ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED");
  const FlagMap asked{{"delete-source", {"true"}}};
  EXPECT_EQ(read_delete_source_flags(asked, {{"delete-source", "--delete-source-after-scratch-add"}})->option,
            "--delete-source-after-scratch-add");
  EXPECT_EQ(read_delete_source_flags(asked, {{"delete-source", "--delete-everything"}})->option, "--delete-source");

  EXPECT_EQ(dump_compact(scratch_add_result_json(std::nullopt, "wouldAdd", false, {})),
            R"({"id":null,"outcome":"wouldAdd","source_deleted":false})");
  EXPECT_TRUE(has_warning_with_prefix({"a", "--delete-source: b"}, "--delete-source:"));
  CmdRequest r;
  r.refs = {"scratch:"};
  r.flags["add"] = {"/t.wav"};
  EXPECT_TRUE(is_scratch_add_request(r));
  r.refs = {"collection:a"};
  EXPECT_FALSE(is_scratch_add_request(r));
}

}  // namespace
}  // namespace orvane::cli
