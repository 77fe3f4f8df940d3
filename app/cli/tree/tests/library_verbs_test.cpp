// update library on a real catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_verbs.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/watch_roots.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::core_i64;
namespace mut = domain::mutation;

// Commands are called with references and options against a fixture catalogue that SetUp extends
// with the library folder "Stock", id 1. A command answers with either an error or a planned
// change holding a reply and steps. The apply helper passes such a plan to apply_tree_change with
// the database, index and undo history. Tests that go on to undo_redo use that same history, so
// they must apply the change first. Results are then read back with SQL or list_children.
class LibraryVerbs : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'o1', 'Stock', NULL, 0, 0)");
  }
  // Takes the whole Result, so a command call can be nested straight inside it. A refusal comes
  // back as the same error without reaching apply_tree_change, which is why the watch root loop
  // below can check command errors on what this returns.
  Result<AppliedChange, CmdError> apply(Result<TreeChange, CmdError> change) {
    ORVANE_TRY(change);
    return apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(*change));
  }
};

// The plans before the move are not applied, so Lib1 keeps its name in the catalogue and the later
// references to it still resolve.
TEST_F(LibraryVerbs, NamesAreUniqueAmongAllLibrariesAndAMoveRenamesNothing) {
  // The new name is trimmed and compared without regard to case: " lib2 " becomes "lib2", which
  // clashes with Lib2. The message quotes the trimmed text in the case it was typed.
  auto clash = update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"name", {" lib2 "}}}, false);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().code, "nameTaken");
  EXPECT_EQ(clash.error().message, "a library named \"lib2\" already exists");
  // A library does not clash with itself: "LIB1" differs from its own name in case alone, and that
  // still counts as one change.
  auto case_only = update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"name", {"LIB1"}}}, false);
  ASSERT_TRUE(case_only);
  EXPECT_EQ(case_only->reply["changed"], 1);
  auto nothing = update_library_cmd(db(), {"library:Lib1"}, {}, false);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "nothing to change");
  auto several = update_library_cmd(db(), {"library:Lib1", "library:Lib2"}, OptionMap{{"name", {"x"}}}, false);
  EXPECT_EQ(several.error().hint, "use update libraries for several");
  auto wrong_parent = update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"parent", {"tag:A"}}}, false);
  EXPECT_EQ(wrong_parent.error().message, "--parent takes a library folder (libfolder:\u2026), got a tag reference");

  // Puts Lib2 into the folder first. Without this neighbour Lib1 would come out first whatever
  // --position did.
  core_exec(db(), "UPDATE libraries SET parent_folder_id = 1 WHERE id = 2");
  auto moved = apply(update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"parent", {"libfolder:Stock"}}, {"position", {"1"}}}, false));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->reply["renamed"].size(), 0u);
  // Positions count from 1, so --position 1 places Lib1 ahead of Lib2, which was already in folder
  // 1.
  auto inside = list_children(db(), "library", 1u);
  ASSERT_EQ(inside->size(), 2u);
  EXPECT_EQ((*inside)[0].name, "Lib1");
}

// The id 5000000000 is above 4294967295, the largest unsigned 32-bit value.
TEST_F(LibraryVerbs, ARenameThatCannotReadTheLibrariesSaysWhy) {
  // A row the list cannot take in: the rename has nothing to compare with.
  core_exec(db(), "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES "
                  "(5000000000, 'far', 'Far', '/far', 0)");
  // "Renamed" matches no library name, so the failure comes from reading the list and not from a
  // clash.
  auto renamed = update_library_cmd(db(), {"library:#1"}, OptionMap{{"name", {"Renamed"}}}, false);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().code, "internal");
  // rfind with position 0 can match at the start alone, so this is a prefix check. The next line
  // requires some text after the prefix, so a bare "internal error: " without a cause fails.
  EXPECT_EQ(renamed.error().message.rfind("internal error: ", 0), 0u) << renamed.error().message;
  EXPECT_NE(renamed.error().message, "internal error: ");
  EXPECT_FALSE(renamed.error().hint);
}

TEST_F(LibraryVerbs, RealtimeUpdatesNeedAReachableFolderToTurnOn) {
  // The value is matched with its case: "ON" is refused and echoed as typed, although "on" is
  // accepted.
  auto bad = update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"realtime-updates", {"ON"}}}, false);
  EXPECT_EQ(bad.error().message, "--realtime-updates takes on or off, got: ON");
  // The switch is set to off here so that "on" is a real change, and the path leads nowhere so
  // that the folder check has something to refuse.
  core_exec(db(), "UPDATE libraries SET root_path = '/nonexistent/orvane/sounds', watch_enabled = 0 WHERE id = 1");
  auto unreachable = update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"realtime-updates", {"on"}}}, false);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().code, "notFound");
  // The folder is needed for turning on, not for off: with the same unreachable path, "off" on a
  // library already off is accepted and changes 0.
  auto off_already = update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"realtime-updates", {"off"}}}, false);
  ASSERT_TRUE(off_already);
  EXPECT_EQ(off_already->reply["changed"], 0);

  core_exec(db(), "UPDATE libraries SET root_path = '" + data_dir().string() + "' WHERE id = 1");
  auto on = apply(update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"realtime-updates", {"on"}}}, false));
  ASSERT_TRUE(on) << on.error().message;
  // The applied change reports through its effects that watching is affected, beside the column
  // written to the database.
  EXPECT_TRUE(on->effects.watch);
  EXPECT_EQ(core_i64(db(), "SELECT watch_enabled FROM libraries WHERE id = 1"), 1);
  // Undo returns to 0, the value the SQL above stored before the command ran.
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(core_i64(db(), "SELECT watch_enabled FROM libraries WHERE id = 1"), 0);

  // Whatever stands where the folder was: only a directory, or a link to
  // one, can be watched.
  for (const auto& r : orvane::testing::make_watch_roots(data_dir() / "watch-roots")) {
    SCOPED_TRACE(r.what);
    // The switch goes back to 0 in each round. Otherwise a watchable root would leave 1 behind,
    // and the final check of a following refused root would see that old value.
    core_exec(db(), "UPDATE libraries SET root_path = '" + r.path.string() + "', watch_enabled = 0 WHERE id = 1");
    auto got = apply(update_library_cmd(db(), {"library:Lib1"}, OptionMap{{"realtime-updates", {"on"}}}, false));
    EXPECT_EQ(got.has_value(), r.watchable);
    if (!r.watchable) {
      EXPECT_EQ(got.error().code, "notFound");
      EXPECT_EQ(got.error().message, "the folder of the library \"Lib1\" is not reachable, so realtime updates cannot be turned on");
    }
    // Checked for both outcomes, so a refusal must also leave the stored switch at 0.
    EXPECT_EQ(core_i64(db(), "SELECT watch_enabled FROM libraries WHERE id = 1"), r.watchable ? 1 : 0);
  }
}

TEST_F(LibraryVerbs, SeveralLibrariesMoveAndSwitchAsOneUndoStep) {
  // Gives one line per library, such as "Lib1@1:0" for folder 1 and switch off. COALESCE matters
  // because joining text with NULL gives NULL in SQL, which would lose the whole line for a
  // library outside any folder.
  auto places = [&] {
    return mut::testing::core_rows(db(), "SELECT display_name || '@' || COALESCE(parent_folder_id, 0) || ':' || watch_enabled "
                                         "FROM libraries ORDER BY id");
  };
  const std::string before = places();
  // Named twice (by name and by id): addressed and counted once.
  auto change = update_libraries_cmd(db(), {"library:Lib1", "library:#1", "library:Lib2"},
                                     OptionMap{{"parent", {"libfolder:Stock"}}, {"realtime-updates", {"off"}}}, false);
  ASSERT_TRUE(change) << change.error().message;
  // Three references resolve to two libraries, so both counts are 2.
  EXPECT_EQ(change->reply["matched"], 2);
  EXPECT_EQ(change->reply["changed"], 2);
  ASSERT_EQ(change->reply["libraries"].size(), 2u);
  EXPECT_EQ(change->reply["libraries"][0]["name"], "Lib1");
  // The plan is moved away here, so its reply has to be checked before this line.
  ASSERT_TRUE(apply(std::move(change)));
  EXPECT_EQ(places(), "Lib1@1:0\nLib2@1:0\n");

  // Already there and already off: nothing to do, no undo step.
  auto again = update_libraries_cmd(db(), {"library:Lib1", "library:Lib2"},
                                    OptionMap{{"parent", {"libfolder:Stock"}}, {"realtime-updates", {"off"}}}, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reply["changed"], 0);
  EXPECT_TRUE(again->steps.empty());
  mut::UndoRedoContext context{db(), index, history};
  // One undo must restore folder and switch for both libraries, which shows that the four values
  // were recorded as a single step.
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(places(), before);

  struct Case {
    std::vector<std::string> refs;
    OptionMap options;
    const char* message;
  };
  // The entries are chosen so that one rule is broken at a time. The first, for example, has a
  // usable --top but no references, so the complaint about missing libraries cannot be hidden by
  // "nothing to change".
  const std::vector<Case> refusals = {
      {{}, {{"top", {"libraries"}}}, "give the libraries to change (library:<name> \u2026)"},
      {{"library:Lib1"}, {}, "nothing to change"},
      {{"library:Lib1"}, {{"top", {"libraries"}}, {"parent", {"libfolder:Stock"}}}, "give either --parent or --top, not both"},
      {{"library:Lib1", "collection:Coll"}, {{"top", {"libraries"}}},
       "update libraries takes a library (library:<name> or library:#<id>), got a collection reference"},
      {{"library:Lib1"}, {{"parent", {"library:Lib2"}}}, "--parent takes a library folder (libfolder:\u2026), got a library reference"},
      {{"library:Lib1"}, {{"realtime-updates", {"maybe"}}}, "--realtime-updates takes on or off, got: maybe"},
  };
  for (const auto& r : refusals) {
    auto refused = update_libraries_cmd(db(), r.refs, r.options, false);
    ASSERT_FALSE(refused) << r.message;
    EXPECT_EQ(refused.error().message, r.message);
  }
}

}  // namespace
}  // namespace orvane::cli::tree
