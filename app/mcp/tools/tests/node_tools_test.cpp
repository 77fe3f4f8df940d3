// The numbered node tools over a real catalogue: renaming, moving and
// creating nodes of the user's trees and switching a library's watching,
// each one undo step, with the refusals in their order.
#include <filesystem>
#include <fstream>

#include "database/db.h"
#include "domain_mutation/index_updates.h"
#include "journal_fault.h"
#include "tree_tools_fixture.h"
#include "test_support/watch_roots.h"

namespace orvane::mcp_tools::testing {
namespace {

namespace ce = domain::change_events;
using domain::mutation::testing::core_rows;
using domain::mutation::testing::lib_uuid;
using infra::database::testing::core_exec;

// `code` is set only when the call itself is refused; an answer flagged as an error has `ok` false
// and `code` 0. `reply` is filled for successes alone, so check `ok` before reading from it.
struct Reply {
  bool ok = false;
  int code = 0;
  std::string text;
  json::Json data;
  json::Json reply;
};

// Catalogue seed: libraries Lib1 and Lib2, tags A (t1, with A1), B (t2),
// collection c10 ("Coll"), smart s11 ("Smart"). Added: organizing folders
// Outer (o1) holding Inner (o2) and SFX (o3) at the top, root tag UCS, a
// child b of A, collection folder F (f1) and locked collection c21.
class NodeTools : public TreeToolsTest {
 protected:
  // Rows are added by plain SQL after the base catalogue exists. The index then learns of the new
  // tags, and the trees are numbered last so that each added node can be found by its identity.
  void SetUp() override {
    TreeToolsTest::SetUp();
    core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'o1', 'Outer', NULL, 0, 0), (2, 'o2', 'Inner', 1, 0, 0), (3, 'o3', 'SFX', NULL, 1, 0)");
    // Both names are there to clash: "UCS" with a root tag renamed to "ucs", and "b" with B when
    // that is moved under A, whose row id is 1.
    core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
                    "(50, 'UCS', NULL, 2, 0, 'ucs'), (51, 'b', 1, 1, 0, 't51')");
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
                    "VALUES (1, 'f1', 'F', NULL, 0, 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, locked, created_at, updated_at) "
                    "VALUES (21, 'c21', 'collection', 'Locked', 1, 0, 0)");
    ASSERT_TRUE(domain::mutation::refresh_index_tag_definitions(db(), index));
    number_trees();
  }
  // Translates an identity into the number the tools accept, or "?" when the tree has not numbered
  // it. The result is copied to a string while `inner` is still held.
  std::string no(ce::OpIndexTree tree, const std::string& identity) {
    auto inner = op_index->inner.lock();
    const auto& numbers = (*inner)->numbering[static_cast<std::size_t>(tree)].numbers;
    auto it = numbers.find(identity);
    return it == numbers.end() ? std::string("?") : std::to_string(it->second);
  }
  // Libraries are asked for by row id, which is turned into the uuid their identity uses; `folder`
  // and `tag` take the uuid itself, and `list` the full identity, prefix included.
  std::string lib(int id) { return no(ce::OpIndexTree::Library, "lib#" + lib_uuid(id)); }
  // Organizing folders share the Library tree and its numbers with the libraries. A number alone
  // does not tell which of the two it is, hence the refusals below for a library given where a
  // folder is wanted and the reverse.
  std::string folder(const std::string& uuid) { return no(ce::OpIndexTree::Library, "of#" + uuid); }
  std::string tag(const std::string& uuid) { return no(ce::OpIndexTree::Tag, "tag#" + uuid); }
  std::string list(const std::string& identity) { return no(ce::OpIndexTree::Collection, identity); }

  // Goes through the catalogue's route, as a client's call by tool name would, and keeps an
  // error's code, message and data for the refusal checks.
  Reply run(const std::string& tool, const json::Json& args) {
    auto outcome = deps->catalog->at(tool).route(*handler, &args);
    Reply r;
    if (!outcome) {
      r.code = outcome.error().code;
      r.text = outcome.error().message;
      if (outcome.error().data) r.data = *outcome.error().data;
      return r;
    }
    r.ok = !outcome->is_error;
    r.text = outcome->content.at(0).at("text").get<std::string>();
    if (r.ok) r.reply = json::Json::parse(r.text);
    return r;
  }
  std::string names(const std::string& sql) { return core_rows(db(), sql); }
  // Compared before and after a call to see whether it recorded an undo step: the same value means
  // that nothing was journalled.
  std::uint64_t generation() { return history.current().generation; }

  // `message` is only the beginning of the expected text, whereas `data` has to match exactly,
  // null standing for a refusal without data.
  struct Refusal {
    std::string tool;
    json::Json args;
    std::string message;
    json::Json data;
  };
  // Serves refusals of bad arguments only, as it insists on `kInvalidParams`. A text shorter than
  // the expected prefix simply compares unequal, because `substr` from 0 cuts at the end of the
  // string.
  void expect_refusals(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
      auto got = run(c.tool, c.args);
      EXPECT_EQ(got.code, mcp::kInvalidParams) << c.args.dump();
      EXPECT_EQ(got.text.substr(0, c.message.size()), c.message) << c.args.dump() << ": " << got.text;
      EXPECT_EQ(got.data, c.data) << c.args.dump();
    }
  }
};

TEST_F(NodeTools, RenameRefusalsInTheirOrder) {
  // Names of all three trees are joined into one string, so a refusal in one tree that changed a
  // name in another would be noticed too.
  const std::string before = names("SELECT display_name FROM libraries") + names("SELECT name FROM tags ORDER BY id") +
                             names("SELECT name FROM lists ORDER BY id");
  // Clashes are found after trimming and regardless of case: " lib2 " collides with Lib2, and
  // `data` returns the trimmed "lib2". "ucs" collides because t1 and UCS are both top-level tags.
  // Libraries and tags refuse a clash; collections take a number, as the next test shows.
  expect_refusals({
      {"orvane_node_rename", {{"tree", "tag"}, {"index", tag("t1")}, {"new_name", "  "}}, "new_name must not be empty", nullptr},
      {"orvane_node_rename", {{"tree", "node"}, {"index", "1"}, {"new_name", "x"}}, "op-index-invalid-tree", {{"input", "node"}}},
      {"orvane_node_rename", {{"tree", "tag"}, {"index", "77"}, {"new_name", "x"}}, "op-index-not-found", {{"input", "77"}}},
      {"orvane_node_rename", {{"tree", "library"}, {"index", lib(1)}, {"new_name", " lib2 "}}, "rename-conflict", {{"input", "lib2"}}},
      {"orvane_node_rename", {{"tree", "tag"}, {"index", tag("t1")}, {"new_name", "ucs"}}, "rename-conflict", {{"input", "ucs"}}},
      {"orvane_node_rename", {{"tree", "collection"}, {"index", list("list#c21")}, {"new_name", "x"}},
       "this collection is locked in the app", nullptr},
  });
  EXPECT_EQ(names("SELECT display_name FROM libraries") + names("SELECT name FROM tags ORDER BY id") +
                names("SELECT name FROM lists ORDER BY id"),
            before);
}

// The wanted name " smart " is trimmed and meets the smart collection "Smart" regardless of case,
// so the first free variant is applied, in the spelling the caller used.
TEST_F(NodeTools, RenameNumbersCollectionNamesAndKeepsTheUndoStepWhenNothingChanges) {
  auto got = run("orvane_node_rename", {{"tree", "collection"}, {"index", list("list#c10")}, {"new_name", " smart "}});
  ASSERT_TRUE(got.ok) << got.text;
  // The raw string needs its own delimiter `j`: the text contains a closing bracket followed by a
  // quote, which would end a plain raw string early.
  EXPECT_EQ(got.text, R"j({"ok":true,"appliedName":"smart (1)"})j");
  EXPECT_EQ(activity().back().detail, "renamed collection:" + list("list#c10"));
  // Taken after the first rename. Giving the collection the name it already has must succeed
  // without adding a step, and so a single undo leads straight back to "Coll".
  const auto step = generation();
  ASSERT_TRUE(run("orvane_node_rename", {{"tree", "collection"}, {"index", list("list#c10")}, {"new_name", "smart (1)"}}).ok);
  EXPECT_EQ(generation(), step);
  ASSERT_TRUE(call("orvane_undo").ok);
  EXPECT_EQ(names("SELECT name FROM lists WHERE id = 10"), "Coll\n");

  // The tree's name is accepted in any case, here with a capital letter.
  auto library = run("orvane_node_rename", {{"tree", "Library"}, {"index", lib(1)}, {"new_name", "Foley"}});
  ASSERT_TRUE(library.ok) << library.text;
  EXPECT_EQ(names("SELECT display_name FROM libraries ORDER BY id"), "Foley\nLib2\n");
}

TEST_F(NodeTools, ReorderRefusalsLeaveTheTreesAlone) {
  const std::string before = names("SELECT name || '<' || COALESCE(parent_folder_id, '-') FROM organizing_folders") +
                             names("SELECT name || '<' || COALESCE(parent_id, '-') FROM tags");
  // Compared character by character, the run of spaces included, so this literal has to change
  // together with the message in the tool.
  const std::string same_tree =
      "new_parent_index must point to a folder of the same tree                          (library tree: organizing "
      "folder / tag tree: tag / collection tree: collection folder)";
  // Inner (o2) lies in Outer (o1), so moving Outer there would close a loop, as would moving it
  // into itself. Lib2 and c21 belong to the right trees but are not folders, and so cannot be
  // parents.
  expect_refusals({
      {"orvane_node_reorder", {{"tree", "library"}, {"index", folder("o1")}, {"position", 0}},
       "position is 1-based (the first position is 1)", nullptr},
      {"orvane_node_reorder", {{"tree", "library"}, {"index", folder("o1")}, {"new_parent_index", folder("o2")}},
       "cannot move a folder/tag into itself or its own descendant", nullptr},
      {"orvane_node_reorder", {{"tree", "library"}, {"index", folder("o1")}, {"new_parent_index", folder("o1")}},
       "cannot move a folder/tag into itself or its own descendant", nullptr},
      {"orvane_node_reorder", {{"tree", "library"}, {"index", lib(1)}, {"new_parent_index", lib(2)}}, same_tree, nullptr},
      {"orvane_node_reorder", {{"tree", "collection"}, {"index", list("list#c10")}, {"new_parent_index", list("list#c21")}},
       same_tree, nullptr},
      {"orvane_node_reorder", {{"tree", "tag"}, {"index", tag("ucs")}, {"new_parent_index", tag("t2")}},
       "the top-level UCS tag holds the UCS tag tree and cannot be moved under another tag", nullptr},
      {"orvane_node_reorder", {{"tree", "tag"}, {"index", tag("t2")}, {"new_parent_index", "99"}},
       "op-index-not-found", {{"input", "99"}}},
  });
  EXPECT_EQ(names("SELECT name || '<' || COALESCE(parent_folder_id, '-') FROM organizing_folders") +
                names("SELECT name || '<' || COALESCE(parent_id, '-') FROM tags"),
            before);
}

TEST_F(NodeTools, ReorderMovesAndReportsARenameButNeverTheName) {
  // The parent is stored as a row id: Outer has id 1, which is the "1" read back below.
  auto into = run("orvane_node_reorder", {{"tree", " Library "}, {"index", lib(1)}, {"new_parent_index", folder("o1")}});
  ASSERT_TRUE(into.ok) << into.text;
  EXPECT_EQ(into.text, R"({"ok":true,"renamed":false})");
  EXPECT_EQ(names("SELECT '' || COALESCE(parent_folder_id, '-') FROM libraries WHERE id = 1"), "1\n");
  // Leaving out `new_parent_index` means the top level, not the present parent, so this call takes
  // Lib1 out of Outer again.
  ASSERT_TRUE(run("orvane_node_reorder", {{"tree", "library"}, {"index", lib(1)}}).ok);
  EXPECT_EQ(names("SELECT '' || COALESCE(parent_folder_id, '-') FROM libraries WHERE id = 1"), "-\n");

  // B moves under A, where "b" already stands. The names differ only in case, which counts as a
  // clash, so it becomes "B (1)"; position 1 puts it before A1 and b. The reply admits the rename
  // without giving the new name.
  auto clash = run("orvane_node_reorder", {{"tree", "tag"}, {"index", tag("t2")}, {"new_parent_index", tag("t1")}, {"position", 1}});
  ASSERT_TRUE(clash.ok) << clash.text;
  EXPECT_EQ(clash.text, R"({"ok":true,"renamed":true})");
  EXPECT_EQ(names("SELECT name FROM tags WHERE parent_id = 1 ORDER BY sort_order"), "B (1)\nA1\nb\n");
  EXPECT_EQ(activity().back().detail, "moved tag:" + tag("t2"));
  ASSERT_TRUE(call("orvane_undo").ok);
  // One undo reverses the move and the rename together: the tag is called "B" again and has no
  // parent.
  EXPECT_EQ(names("SELECT name || '<' || COALESCE(parent_id, '-') FROM tags WHERE id = 2"), "B<-\n");
}

TEST_F(NodeTools, FolderCreationNamesAFreeVariantAndRefusesWhenNoneIsLeft) {
  core_exec(db(), "UPDATE libraries SET display_name = 'Sfx' WHERE id = 1");  // a library is no sibling folder
  // 257 characters is one more than allowed. The last case points at a library, which has a number
  // in the same tree but cannot hold folders.
  expect_refusals({
      {"orvane_library_folder_create", {{"name", " "}}, "name must not be empty", nullptr},
      {"orvane_library_folder_create", {{"name", std::string(257, 'n')}}, "name is too long (max 256 characters)", nullptr},
      {"orvane_library_folder_create", {{"name", "x"}, {"parent_index", lib(1)}},
       "parent_index must point to an organizing folder in the library tree", nullptr},
  });
  // The name is trimmed to "Sfx" and meets the top-level folder SFX. The number is added to the
  // spelling asked for, not to that of the existing folder.
  auto got = run("orvane_library_folder_create", {{"name", " Sfx "}});
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"j({"ok":true,"appliedName":"Sfx (1)","renamed":true})j");
  EXPECT_EQ(activity().back().detail, "created organizing folder \"Sfx (1)\"");
  // Names need to be unique only among siblings: Outer holds just Inner, so "SFX" is free there
  // and is not renamed.
  auto nested = run("orvane_library_folder_create", {{"name", "SFX"}, {"parent_index", folder("o1")}, });
  EXPECT_EQ(nested.text, R"({"ok":true,"appliedName":"SFX","renamed":false})");
  // Étude and étude differ in the case of a letter outside ASCII. Folding only A to Z would take
  // them for two names and let both stand.
  EXPECT_TRUE(run("orvane_library_folder_create", {{"name", "Étude"}}).ok);
  EXPECT_EQ(run("orvane_library_folder_create", {{"name", "étude"}}).reply["appliedName"], "étude (1)");  // every letter folds

  // SFX (1) ... SFX (9999) all taken at the top: a duplicate is refused, not written.
  core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
                  "INSERT INTO organizing_folders (name, parent_folder_id, sort_order, created_at, uuid) "
                  "SELECT 'SFX (' || i || ')', NULL, 10 + i, 0, 'n' || i FROM n");
  // The rows inserted above start at 2 because "Sfx (1)" was created earlier in this test and
  // occupies number 1, case aside. The count is taken after them, so that a row written by the
  // refused call would show.
  const std::string count = names("SELECT '' || COUNT(*) FROM organizing_folders");
  const auto step = generation();
  auto full = run("orvane_library_folder_create", {{"name", "sfx"}});
  EXPECT_EQ(full.code, mcp::kInvalidParams);
  EXPECT_EQ(full.data, json::Json({{"input", "sfx"}}));
  EXPECT_EQ(names("SELECT '' || COUNT(*) FROM organizing_folders"), count);
  EXPECT_EQ(generation(), step);
  // Neither the SQL rows nor the refused call left an undo step, so this undo reaches the creation
  // of "étude (1)".
  ASSERT_TRUE(call("orvane_undo").ok);  // the last creation goes
  EXPECT_EQ(names("SELECT '' || COUNT(*) FROM organizing_folders WHERE name = 'étude (1)'"), "0\n");
}

TEST_F(NodeTools, WatchNeedsAReachableFolderOnlyToSwitchOn) {
  // Lib1 gets a folder that exists; Lib2 gets one that does not and starts out watched, so that
  // switching off can be tried without a reachable folder.
  core_exec(db(), "UPDATE libraries SET root_path = '" + data_dir().string() + "' WHERE id = 1");
  core_exec(db(), "UPDATE libraries SET root_path = '/nonexistent/orvane/lib2', watch_enabled = 1 WHERE id = 2");
  expect_refusals({
      {"orvane_watch_set", {{"index", folder("o1")}, {"enabled", true}}, "index must point to a library", nullptr},
  });
  // Switching off must not depend on the folder, or a library whose drive is gone could never be
  // taken off watching.
  ASSERT_TRUE(run("orvane_watch_set", {{"index", lib(2)}, {"enabled", false}}).ok);  // off needs no folder
  auto off = run("orvane_watch_set", {{"index", lib(2)}, {"enabled", true}});
  EXPECT_EQ(off.text.rfind("watch-root-unavailable", 0), 0u) << off.text;  // switched off above, folder gone
  auto on = run("orvane_watch_set", {{"index", lib(1)}, {"enabled", true}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.text, R"({"ok":true,"enabled":true})");
  EXPECT_EQ(activity().back().detail, "watch " + lib(1) + " -> true");
  // Noted once Lib1 is watched. The repeated request must leave it unchanged; had it added a step,
  // the undo below would take back that one and Lib1 would still read 1.
  const auto step = generation();
  ASSERT_TRUE(run("orvane_watch_set", {{"index", lib(1)}, {"enabled", true}}).ok);
  EXPECT_EQ(generation(), step);  // already on: nothing journalled
  ASSERT_TRUE(call("orvane_undo").ok);
  EXPECT_EQ(names("SELECT '' || watch_enabled FROM libraries ORDER BY id"), "0\n0\n");

  // Whatever stands where the folder was: only a directory, or a link to
  // one, can be watched.
  for (const auto& r : orvane::testing::make_watch_roots(data_dir() / "watch-roots")) {
    // Adds the kind of root to each failure message, since the checks below are the same in each
    // round.
    SCOPED_TRACE(r.what);
    // `watch_enabled` is reset along with the path. Otherwise a round that switched watching on
    // would leave a 1 behind, and a refused root after it would seem to have been accepted.
    core_exec(db(), "UPDATE libraries SET root_path = '" + r.path.string() + "', watch_enabled = 0 WHERE id = 2");
    auto got = run("orvane_watch_set", {{"index", lib(2)}, {"enabled", true}});
    EXPECT_EQ(got.ok, r.watchable) << got.text;
    if (!r.watchable) {
      EXPECT_EQ(got.code, mcp::kInvalidParams);
      EXPECT_EQ(got.text.rfind("watch-root-unavailable: the library folder is not reachable.", 0), 0u) << got.text;
    }
    // The stored flag is checked as well as the reply: a refused root must leave the library
    // unwatched.
    EXPECT_EQ(names("SELECT '' || watch_enabled FROM libraries WHERE id = 2"), r.watchable ? "1\n" : "0\n");
  }
}

// The journal can be neither finished nor cleared: the change is put back at
// once and the call says so.
TEST_F(NodeTools, AJournalThatCannotBeFinishedRollsTheChangeBack) {
  // Lib1 needs a reachable folder here, or `orvane_watch_set` would be refused for the root before
  // it got as far as the journal.
  core_exec(db(), "UPDATE libraries SET root_path = '" + data_dir().string() + "' WHERE id = 1");
  // Spoils the journal before the snapshot and the calls, so each change below is made and then
  // fails at the same late point.
  make_journal_unfinishable(db());
  const std::string before = names("SELECT display_name || ':' || watch_enabled || ':' || COALESCE(parent_folder_id, '-') "
                                   "FROM libraries ORDER BY id") +
                             names("SELECT name || '<' || COALESCE(parent_id, '-') FROM tags ORDER BY id");
  // Arguments that would succeed with a working journal: a reachable root, names not in use, a
  // real folder as parent. Between them they touch each library column in the snapshot and the
  // tags.
  struct Case {
    std::string tool;
    json::Json args;
  } cases[] = {
      {"orvane_watch_set", {{"index", lib(1)}, {"enabled", true}}},
      {"orvane_node_rename", {{"tree", "library"}, {"index", lib(1)}, {"new_name", "Renamed"}}},
      {"orvane_node_rename", {{"tree", "tag"}, {"index", tag("t2")}, {"new_name", "Renamed"}}},
      {"orvane_node_reorder", {{"tree", "library"}, {"index", lib(1)}, {"new_parent_index", folder("o1")}}},
  };
  // The catalogue is compared after each call and not once at the end, so a change left behind is
  // reported with the call that left it.
  for (const auto& c : cases) {
    auto got = run(c.tool, c.args);
    // An internal error and not `kInvalidParams`, since nothing is wrong with the arguments. The
    // text is matched in full because it tells the caller that the change was taken back.
    EXPECT_EQ(got.code, mcp::kInternalError) << c.args.dump();
    EXPECT_EQ(got.text, "undo-journal-write-failed (the mutation was rolled back)") << c.args.dump();
    EXPECT_EQ(names("SELECT display_name || ':' || watch_enabled || ':' || COALESCE(parent_folder_id, '-') "
                    "FROM libraries ORDER BY id") +
                  names("SELECT name || '<' || COALESCE(parent_id, '-') FROM tags ORDER BY id"),
              before)
        << c.args.dump();
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
