// update collection --sort-items on a real catalogue and the index built from
// it: every key through the index, ties, a member the index lacks, the order
// already in place, one undo step, and a dry run that writes nothing.
#include <gtest/gtest.h>

#include <memory>

#include "cli_tree/collection_verbs.h"
#include "cli_tree/member_sort.h"
#include "domain_mutation/undo_redo.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mutation_fixture.h"

namespace orvane::cli::tree {
namespace {

using namespace infra::database::testing;
namespace mut = domain::mutation;

// SetUp gives four sounds known names, durations and ratings, fills collection 10 with them in a
// mixed order and builds a search index from the result. The sort helper plans a sort through
// update_collection_cmd, which reaches that index by way of the resolver from sorter(). The apply
// helper then writes the plan, and members() reads the stored order back as text. Two indexes are
// in play: live answers the sort keys, while the fixture's own index goes to apply and undo.
class MemberSort : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // name, duration, rating: two sounds tie on duration, names differ in case.
    struct Sound { int lib, file; const char* name; int ms; int rating; };
    // Crash and Bell share 3000 ms, so duration alone cannot order them. A comparison by plain
    // character codes would put "Bell" and "Crash" before "alarm", so the expected orders also
    // prove that case is ignored.
    for (const Sound& s : {Sound{1, 1, "Crash.wav", 3000, 1}, Sound{1, 2, "alarm.wav", 1000, 2},
                           Sound{1, 3, "Bell.wav", 3000, 5}, Sound{2, 1, "door.wav", 2000, 3}}) {
      // File ids are unique within one library only: 1:1 and 2:1 are different sounds, so the
      // update has to go to the database of the right library.
      lib_exec(db(), lib_uuid(s.lib), "UPDATE files SET file_name = '" + std::string(s.name) + "', relative_path = '" +
                                          s.name + "', duration_ms = " + std::to_string(s.ms) +
                                          ", rating = " + std::to_string(s.rating) + " WHERE id = " + std::to_string(s.file));
    }
    // 1:99 is a member the index does not hold.
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                    "(10, 1, 1, 1024, 0), (10, 1, 99, 2048, 0), (10, 2, 1, 3072, 0), (10, 1, 2, 4096, 0), (10, 1, 3, 5120, 0)");
    // Has to come after the updates above, since the index is built from the rows as they stand at
    // this moment.
    live = domain::search::testing::DbIndexFeeder(db()).build();
  }
  // One "library:file" line per member, in stored position order.
  std::string members() {
    return mut::testing::core_rows(db(), "SELECT library_id || ':' || file_id FROM list_items WHERE list_id = 10 "
                                         "ORDER BY position, added_at, file_id");
  }
  ConditionsResolver sorter() { return {{}, false, index_member_sorter(*live)}; }
  // The key is passed on untouched, so spaces and a direction such as " duration :asc" are left
  // for the command to parse.
  Result<TreeChange, CmdError> sort(const std::string& key, bool dry_run = false) {
    return update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"sort-items", {key}}}, sorter(), dry_run);
  }
  Result<AppliedChange, CmdError> apply(TreeChange change) {
    return apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(change));
  }
  std::unique_ptr<search_index::SearchIndexState> live;
};

TEST_F(MemberSort, EachKeyOrdersThroughTheIndexAndUndoGivesTheOrderBack) {
  // For " duration :asc" the order is 1:2 (1000), 2:1 (2000), then the tie at 3000 with Bell 1:3
  // before Crash 1:1, and 1:99 last. With "duration:desc" the tied pair moves to the front but
  // keeps Bell before Crash.
  struct Case {
    const char* key;
    const char* order;
  };
  // Ties go by file name in both directions; the member the index lacks
  // stays last in both.
  const std::vector<Case> cases = {
      {"file_name", "1:2\n1:3\n1:1\n2:1\n1:99\n"},
      {"file_name:desc", "2:1\n1:1\n1:3\n1:2\n1:99\n"},
      {" duration :asc", "1:2\n2:1\n1:3\n1:1\n1:99\n"},
      {"duration:desc", "1:3\n1:1\n2:1\n1:2\n1:99\n"},
      {"rating:desc", "1:3\n2:1\n1:2\n1:1\n1:99\n"},
      {"library:desc", "2:1\n1:2\n1:3\n1:1\n1:99\n"},
  };
  // Read once for the whole loop: each round ends with an undo, so the next key starts from this
  // order again.
  const std::string before = members();
  for (const auto& c : cases) {
    auto change = sort(c.key);
    ASSERT_TRUE(change) << c.key << ": " << change.error().message;
    // The count covers the whole list, including 1:99, which has no key to sort by. "changed"
    // counts the collection, hence 1.
    EXPECT_EQ(change->reply["items_sorted"], 5) << c.key;
    EXPECT_EQ(change->reply["changed"], 1) << c.key;
    EXPECT_EQ(change->reply["item_moved"], false) << c.key;
    ASSERT_EQ(change->steps.size(), 1u) << c.key;
    ASSERT_TRUE(apply(std::move(*change))) << c.key;
    EXPECT_EQ(members(), c.order) << c.key;
    mut::UndoRedoContext context{db(), index, history};
    ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo)) << c.key;
    EXPECT_EQ(members(), before) << c.key;
  }
}

TEST_F(MemberSort, AnOrderAlreadyInPlaceIsNoStep) {
  const std::string before = members();
  auto first = sort("duration");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(apply(std::move(*first)));
  const std::string sorted = members();
  // A key without a direction means ascending, so this asks for the order that "duration" has just
  // stored.
  auto again = sort("duration:asc");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->steps.empty());
  EXPECT_EQ(again->reply["changed"], 0);
  EXPECT_EQ(again->reply["items_sorted"], 0);
  // Applying a plan without steps succeeds; it neither moves members nor adds to the history.
  ASSERT_TRUE(apply(std::move(*again)));
  EXPECT_EQ(members(), sorted);
  // No undo step of its own: undo still takes back the first sort.
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(members(), before);
}

TEST_F(MemberSort, ADryRunAnswersTheSortAndWritesNothing) {
  // The sort by rating would reorder the members, so an equal dump shows that the write was really
  // held back.
  const std::string before = dump();
  auto change = sort("rating:desc", true);
  ASSERT_TRUE(change) << change.error().message;
  EXPECT_EQ(change->reply["items_sorted"], 5);
  EXPECT_EQ(change->reply["dry_run"], true);
  EXPECT_EQ(dump(), before);
}

TEST_F(MemberSort, SortingAfterAnAddOrdersTheNewMembersToo) {
  // The sort sees the list the additions made, not the stored one.
  ConditionsResolver resolver = sorter();
  // Answers 2:2 whatever the conditions say, so the test fixes which sound is added.
  resolver.evaluate = [](std::string_view, const queries::SoundQuery&) -> Result<ResolvedConditions, CmdError> {
    ResolvedConditions out;
    out.keys = {{2, 2}};
    return out;
  };
  lib_exec(db(), lib_uuid(2), "UPDATE files SET file_name = 'aaa.wav', duration_ms = 10 WHERE id = 2");
  live = domain::search::testing::DbIndexFeeder(db()).build();
  // Assigning live destroys the index the first sorter was made from, so the sorter has to be made
  // again from the new one.
  resolver.sort_members = index_member_sorter(*live);
  auto change = update_collection_cmd(db(), {"collection:Coll"},
                                      OptionMap{{"add", {R"({"in":"library:Lib2"})"}}, {"sort-items", {"file_name"}}},
                                      resolver, false);
  ASSERT_TRUE(change) << change.error().message;
  // Five stored members plus the added 2:2 make six. Named aaa.wav, it goes ahead of alarm.wav
  // instead of staying at the end.
  EXPECT_EQ(change->reply["items_sorted"], 6);
  ASSERT_TRUE(apply(std::move(*change)));
  EXPECT_EQ(members(), "2:2\n1:2\n1:3\n1:1\n2:1\n1:99\n");
}

TEST_F(MemberSort, WithoutTheIndexAKeyIsRefusedAndRandomStillShuffles) {
  const std::string before = dump();
  // The empty resolver has no member sorter, so a sort by key cannot be answered and the catalogue
  // stays as it was.
  auto refused = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"sort-items", {"title"}}}, ConditionsResolver{}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "internal");
  EXPECT_EQ(dump(), before);
  // A shuffle needs no key values and so works without a sorter. The resulting order is
  // unpredictable, so the count is what gets checked.
  auto random = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"sort-items", {"random"}}}, ConditionsResolver{}, false);
  ASSERT_TRUE(random) << random.error().message;
  EXPECT_EQ(random->reply["items_sorted"], 5);
}

}  // namespace
}  // namespace orvane::cli::tree
