// Library-set readers and delete library-set on a real catalogue.
#include "cli_tree/library_set_reads.h"

#include <gtest/gtest.h>

#include "cli_tree/tree_verbs.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_uuid;
namespace mut = domain::mutation;

// Three sets cover the cases needed: Field has two libraries and is active, Studio has one, and
// Empty has none.
class LibrarySets : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // Field and Studio share sort order 1 to force a tie, and Empty has the highest id but the
    // lowest sort order, so sorting by id alone would give a different result.
    core_exec(db(), "INSERT INTO library_sets (id, uuid, name, name_key, sort_order, created_at) VALUES "
                    "(3, 'set3', 'Field', 'field', 1, 0), (4, 'set4', 'Studio', 'studio', 1, 0), (5, 'set5', 'Empty', 'empty', 0, 0)");
    // The members of Field are inserted as 2 and then 1, so the expected 1, 2 shows that the
    // reader sorts them.
    core_exec(db(), "INSERT INTO library_set_members (set_id, library_id) VALUES (3, 2), (3, 1), (4, 1)");
    // The active set is recorded by uuid in the settings, not in the row of the set, so a delete
    // and its undo have to deal with both tables.
    core_exec(db(), "INSERT INTO app_config (key, value) VALUES ('active_library_set_uuid', 'set3')");
  }
  // Describes each set by name, sort order and members, then appends the active setting, so one
  // comparison covers everything these commands change. The left joins keep a set without
  // libraries in the result.
  std::string sets() {
    return mut::testing::core_rows(
               db(), "SELECT s.uuid || ':' || s.name || '#' || s.sort_order || ':' || COALESCE(group_concat(l.uuid), '') "
                     "FROM library_sets s LEFT JOIN library_set_members m ON m.set_id = s.id LEFT JOIN libraries l ON l.id = "
                     "m.library_id GROUP BY s.uuid ORDER BY s.uuid") +
           mut::testing::core_rows(db(), "SELECT value FROM app_config WHERE key = 'active_library_set_uuid'");
  }
};

TEST_F(LibrarySets, ReadersGiveOrderMembersAndTheActiveSet) {
  auto rows = load_library_sets(db());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].name, "Empty");
  EXPECT_TRUE((*rows)[0].library_ids.empty());
  EXPECT_EQ((*rows)[1].id, 3) << "equal sort orders by id";
  EXPECT_EQ((*rows)[1].library_ids, (std::vector<std::int32_t>{1, 2}));
  auto snap = library_set_by_uuid(db(), "set3");
  // Two levels are checked: the outer result says whether the read worked, the inner one whether
  // such a set exists.
  ASSERT_TRUE(snap && *snap);
  EXPECT_TRUE((*snap)->active);
  EXPECT_EQ((*snap)->members, (std::vector<std::string>{lib_uuid(1), lib_uuid(2)}));
  EXPECT_FALSE(*library_set_by_uuid(db(), "SET3")) << "uuids match byte for byte";
  core_exec(db(), "UPDATE app_config SET value = '' WHERE key = 'active_library_set_uuid'");
  EXPECT_FALSE(read_active_library_set(db())->has_value());
  // The commands answer a taken name with nameTaken, so a duplicate that gets as far as this error
  // is worded as an internal one.
  EXPECT_EQ(library_set_error_to_cmd(LibrarySetDuplicateName{"Foley"}).message,
            "internal error: duplicate library set name: Foley");
}

TEST_F(LibrarySets, DeletingTheActiveSetIsUndoneWithItsMembersAndActiveFlag) {
  const std::string before = sets();
  // The same set is named once by name and once by id. References are resolved before they are
  // counted, so it is listed and matched once.
  auto twice = delete_library_set_cmd(db(), {"library-set:Field", "library-set:#3"}, true);
  ASSERT_TRUE(twice) << twice.error().message;
  EXPECT_EQ(twice->reply["deleted"].dump(), R"([{"active":true,"id":3,"kind":"library-set","name":"Field"}])");
  EXPECT_EQ(twice->reply["matched"], 1);
  // One reference of the wrong kind refuses the whole command, so the valid Studio before it is
  // not deleted either.
  auto wrong = delete_library_set_cmd(db(), {"library-set:Studio", "library:Lib1"}, false);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message,
            "delete library-set takes a library set (library-set:<name> or library-set:#<id>), got a library reference");
  // Covers both calls above, the dry run and the refusal.
  EXPECT_EQ(sets(), before);

  auto change = delete_library_set_cmd(db(), {"library-set:Field"}, false);
  ASSERT_TRUE(change);
  auto done = apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  // Deleting the active set also clears the setting, so that it does not go on naming a set that
  // is gone.
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT value FROM app_config WHERE key = 'active_library_set_uuid'"), "");
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(sets(), before);
}

TEST_F(LibrarySets, CreateAndUpdateKeepNamesDistinctAndPlacesNumbered) {
  auto taken = create_library_set_cmd(db(), OptionMap{{"name", {" FIELD "}}}, false);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, "nameTaken");
  auto wrong = create_library_set_cmd(db(), OptionMap{{"name", {"New"}}, {"add", {"tag:A"}}}, false);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "--add takes a library (library:<name> or library:#<id>), got a tag reference");
  // Three sets plus the new one give four places, so 5 is the first number out of range.
  auto far = create_library_set_cmd(db(), OptionMap{{"name", {"New"}}, {"position", {"5"}}}, false);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message, "--position 5 is out of range: it can be 1 to 4");

  const std::string before = sets();
  // Lib2 is given twice and library 1 by its id, which comes to two distinct libraries.
  auto created = create_library_set_cmd(db(), OptionMap{{"name", {"New"}}, {"add", {"library:Lib2", "library:#1", "library:Lib2"}},
                                                        {"position", {"1"}}}, false);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->reply["libraries"].size(), 2u);
  auto done = apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(*created));
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_TRUE(done->reply["id"].is_number());
  auto rows = load_library_sets(db());
  ASSERT_EQ(rows->front().name, "New");
  EXPECT_EQ(rows->front().sort_order, 0);
  // Empty had sort order 0 and was pushed to 1 by the new set.
  EXPECT_EQ((*rows)[1].sort_order, 1) << "the others are numbered again";
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  // Undo also brings back the old numbers, including the tie between Field and Studio.
  EXPECT_EQ(sets(), before);

  // Lib1 and #1 are the same library written in two ways, so the clash is found on the resolved
  // library and not on the text.
  auto both = update_library_set_cmd(db(), {"library-set:Field"}, OptionMap{{"add", {"library:Lib1"}}, {"remove", {"library:#1"}}}, false);
  ASSERT_FALSE(both);
  EXPECT_TRUE(both.error().message.starts_with("the same library is both added and removed"));
  // A set may be given the name it already has, and adding a library that is a member does
  // nothing, so the command succeeds without a change.
  auto same = update_library_set_cmd(db(), {"library-set:Field"}, OptionMap{{"name", {"Field"}}, {"add", {"library:Lib1"}}}, false);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->reply["changed"], 0) << "already a member, same name";
  auto renamed = update_library_set_cmd(db(), {"library-set:Studio"}, OptionMap{{"name", {"field"}}}, false);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().code, "nameTaken");
  // Here the name differs from the set's own in case alone, which is no clash, whereas "field"
  // above belonged to another set. Lib1 was the one member of Studio, so no libraries remain.
  auto case_only = update_library_set_cmd(db(), {"library-set:Studio"}, OptionMap{{"name", {"STUDIO"}}, {"remove", {"library:Lib1"}}}, false);
  ASSERT_TRUE(case_only);
  EXPECT_EQ(case_only->reply["libraries"].size(), 0u);
  ASSERT_TRUE(apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(*case_only)));
  // Index 2 follows from the reader's order: Empty with 0, then Field and Studio, both with 1, by
  // id.
  EXPECT_EQ(load_library_sets(db())->at(2).name, "STUDIO");
}

}  // namespace
}  // namespace orvane::cli::tree
