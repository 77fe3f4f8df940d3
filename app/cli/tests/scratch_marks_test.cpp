// Piped scratch positions keep the mark of the list they were counted in.
#include "cli/scratch_marks.h"

#include <gtest/gtest.h>

#include "cli/cli_inputs.h"

namespace orvane::cli {
namespace {

// Checks that a list mark on the closing line of piped output is attached to the scratch positions
// read before it, and that a mark depends on the ids and their order. The first test goes through
// both list readers, the second calls the mark functions directly.
const std::vector<std::string> kKeys{"id", "ref", "path"};
constexpr const char* kMark = "00ff00ff00ff00ff";

TEST(ScratchMarks, PipedListsHandTheMarkOnWithEachPosition) {
  const std::string lines = std::string("{\"id\":\"scratch:#2\"}\n{\"id\":\"0a1b2c3d-0000-4000-8000-000000000001:7\"}\n"
                                        "{\"id\":\"/data/scratch:#9.wav\"}\n{\"count\":3,\"end\":true,\"scratch_list\":\"") +
                            kMark + "\"}\n";
  // Only the first id gains the mark: the second does not start with scratch:, and the third is a
  // path that merely contains scratch:#9.
  const std::vector<std::string> marked{std::string("scratch:#2@") + kMark, "0a1b2c3d-0000-4000-8000-000000000001:7",
                                        "/data/scratch:#9.wav"};
  EXPECT_EQ(*read_change_list(lines, kKeys), marked);
  EXPECT_EQ(*read_piped_list(lines, "standard input", kKeys), marked);

  // No mark, or one that is not a mark: positions go on as they were.
  for (std::string end : {"{\"count\":1,\"end\":true}", "{\"count\":1,\"end\":true,\"scratch_list\":\"zz\"}",
                          "{\"count\":1,\"end\":true,\"scratch_list\":7}"}) {
    SCOPED_TRACE(end);
    EXPECT_EQ(*read_change_list("{\"id\":\"scratch:#2\"}\n" + end + "\n", kKeys), std::vector<std::string>{"scratch:#2"});
  }
}

TEST(ScratchMarks, TheMarkFollowsTheOrderOfTheIds) {
  const auto mark = scratch_list_mark({11, 12});
  EXPECT_TRUE(is_scratch_list_mark(mark));
  EXPECT_EQ(mark, scratch_list_mark({11, 12}));
  // Reordered, shortened, extended and empty lists must each give a mark different from that of
  // {11, 12}.
  for (const std::vector<std::uint32_t>& other : {std::vector<std::uint32_t>{12, 11}, {11}, {11, 12, 13}, {}}) {
    EXPECT_NE(mark, scratch_list_mark(other));
  }
  EXPECT_EQ(with_scratch_mark("scratch:#12", kMark), std::string("scratch:#12@") + kMark);
  // A position needs a leading scratch:# followed by digits alone, so these come back as given.
  for (const char* untouched : {"scratch:", "scratch:#", "scratch:#1x", "selection:", "/a/scratch:#1"})
    EXPECT_EQ(with_scratch_mark(untouched, kMark), untouched);
}

}  // namespace
}  // namespace orvane::cli
