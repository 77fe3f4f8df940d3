// The sound updates and the listings end to end: the real `orvane` against a
// running headless program whose catalogue holds two libraries: a dry run,
// the change, its line in the operations log, undo, get tags, get library-sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using SoundProfile = testing::TwoLibraryProfile;
using testing::kFoley;

TEST(SoundUpdateProgram, RatingADryRunTheChangeAndItsUndo) {
  SoundProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));

  auto dry = p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "4", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
  auto preview = Json::parse(dry.out, nullptr, false);
  EXPECT_EQ(preview["result"]["changed"], 3) << dry.out;
  EXPECT_EQ(preview["result"]["dry_run"], true);
  EXPECT_EQ(p.ratings()["door.wav"], 0);

  auto real = p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "4"});
  ASSERT_EQ(real.code, 0) << real.out << real.err;
  auto changed = Json::parse(real.out, nullptr, false);
  EXPECT_EQ(changed["result"]["changed"], 3) << real.out;
  EXPECT_EQ(changed["result"]["undo_available"], true) << real.out;
  auto after = p.ratings();
  EXPECT_EQ(after["door.wav"], 4);
  EXPECT_EQ(after["rain forest.wav"], 0);

  std::ifstream log(p.data / "logs" / "cli-operations.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("matched=3 changed=3 failed_libraries=0"), std::string::npos) << text;

  auto one = p.orvane({"update", "sound", (p.roots.at(kFoley) / "Doors/door.wav").string(), "--rating", "4"});
  EXPECT_EQ(one.code, 0) << one.out << one.err;  // already 4: nothing changed, the step stays
  auto undone = p.orvane({"undo"});
  ASSERT_EQ(undone.code, 0) << undone.out << undone.err;
  EXPECT_EQ(p.ratings()["door.wav"], 0);

  auto missing = p.orvane({"update", "sounds", "--in", "library:Foley", "--add-tag", "Nowhere"});
  EXPECT_EQ(missing.code, 2) << missing.out << missing.err;

  // selection: is asked of the window before the change; a program without
  // a window refuses it at once.
  auto selected = p.orvane({"update", "sounds", "selection:", "--rating", "3"});
  EXPECT_EQ(selected.code, 5);
  EXPECT_NE((selected.out + selected.err).find("selection: cannot be used here (the app window is not available)"),
            std::string::npos)
      << selected.out << selected.err;

  // A tag made here, given to the library's sounds, listed with its count.
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "Delivery"}).code, 0);
  auto tagged = p.orvane({"update", "sounds", "--in", "library:Foley", "--add-tag", "delivery"});
  ASSERT_EQ(tagged.code, 0) << tagged.out << tagged.err;
  auto tags = p.orvane({"get", "tags", "--format", "ndjson"});
  ASSERT_EQ(tags.code, 0) << tags.out << tags.err;
  auto first = Json::parse(tags.out.substr(0, tags.out.find('\n')), nullptr, false);
  EXPECT_EQ(first["path"], "Delivery") << tags.out;
  EXPECT_EQ(first["files"], 3) << tags.out;

  auto sets = p.orvane({"get", "library-sets", "--format", "ndjson"});
  ASSERT_EQ(sets.code, 0) << sets.out << sets.err;
  EXPECT_NE(sets.out.find("\"total\":0"), std::string::npos) << sets.out;
}

}  // namespace
}  // namespace orvane::cli
