// update collection scratch: --remove <conditions> --yes evaluates the
// conditions over every sound: a library sound that matches must never take
// away the Scratch item that happens to carry the same number as its file id
// (that item's stored copy would be deleted with it).
#include <gtest/gtest.h>

#include "cli_tree/scratch_changes.h"
#include "query_fixture.h"

namespace orvane::cli::plans {
namespace {

namespace q = queries;
using Kind = tree::TreeChange::Kind;

class ScratchRemove : public q::testing::QueryFixture {
 protected:
  // Scratch item #1, rain.wav, has id 2: the file id of the library's door.wav.
  ScratchRemove() { scratch = {scratch_item(2, "rain.wav", 4000)}; }

  Result<tree::TreeChange, CmdError> remove(const std::string& conditions) {
    tree::ScratchListSource list = [this]() -> Result<std::vector<q::ScratchSound>, CmdError> { return scratch; };
    tree::ConditionsResolver resolve{[this](std::string_view, const q::SoundQuery& query) -> Result<tree::ResolvedConditions, CmdError> {
                                       auto evaluated = q::evaluate_sound_query(services(), query);
                                       ORVANE_TRY(evaluated);
                                       tree::ResolvedConditions out;
                                       out.keys = std::move(evaluated->keys);
                                       return out;
                                     },
                                     false};
    return tree::update_scratch_cmd(*db, {{"remove", {conditions}}, {"yes", {"true"}}}, list, resolve, false);
  }
};

TEST_F(ScratchRemove, OnlyScratchItemsThatMatchAreRemoved) {
  struct Case {
    const char* conditions;
    Kind kind;
    std::vector<std::uint32_t> removed;
  } cases[] = {
      {R"({"q":"door"})", Kind::TreeSteps, {}},  // only the library's door.wav (file id 2) matches
      // Scratch's rain.wav and the library's door.wav: the item goes, once.
      {R"({"any":[{"in":"scratch:"},{"q":"door"}]})", Kind::ScratchRemoval, {2}},
      {R"({"in":"library:Foley"})", Kind::TreeSteps, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conditions);
    auto change = remove(c.conditions);
    ASSERT_TRUE(change) << change.error().message;
    EXPECT_EQ(change->kind, c.kind);
    EXPECT_EQ(change->scratch_items, c.removed);
    EXPECT_EQ(change->reply["removed"], c.removed.size());
    EXPECT_EQ(change->reply["items"], 1 - c.removed.size());
    EXPECT_EQ(change->reply["changed"], c.removed.empty() ? 0 : 1);
  }
}

}  // namespace
}  // namespace orvane::cli::plans
