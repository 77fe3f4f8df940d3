// The assistant's tag editing tools over a real catalogue: user tags A (1)
// and B (2) at the top level with A1 (3) below A; what the tools may touch,
// the refusals in their order, one undo step per change and none for a call
// that changes nothing, and a journal that can be neither finished nor
// cleared leaving the catalogue as it was.
#include "database/db.h"
#include "domain_mutation/index_updates.h"
#include "journal_fault.h"
#include "mcp_tools/own_registry.h"
#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using domain::mutation::testing::lib_uuid;

// Texts are compared whole, so a change of wording in the tools must be made here too. This one
// answers for the user's tags and for UCS tags alike, even UCS tags that a tool call has just
// added.
constexpr std::string_view kNotOwn =
    "this tag was not created by MCP in this app session; only tags created via orvane_tag_create can be "
    "renamed/deleted/moved (user tags and UCS tags are read-only)";
// An id no tag has now, as every tag tool refuses it.
std::string missing(std::uint32_t id) {
  return "no tag has the id " + std::to_string(id) +
         " now: it was deleted (orvane_tag_list_own lists the tags you created with their ids now)";
}
// Several causes share this one text: a path through a user's tag, a user's tag named as the whole
// path, and a UCS path outside the vocabulary. The cases therefore tell them apart by path only.
constexpr std::string_view kRefused = "could not create the tag; please check in the Orvane app";

// A change can show in three places that need not agree, so each has its own helper: tags() and
// children() read the catalogue, generation() follows the undo history, and own() is the record of
// tags the assistant made. An undone rename, for one, restores the catalogue but not the name in
// the record.
class TagEdit : public TreeToolsTest {
 protected:
  void SetUp() override {
    TreeToolsTest::SetUp();
    // The index must know the tag definitions before the first tool call; the base SetUp runs
    // first because db() and index come from the fixture.
    ASSERT_TRUE(domain::mutation::refresh_index_tag_definitions(db(), index));
  }

  // Creates `path`; the leaf's id.
  std::uint32_t make(const std::string& path) {
    // Only the missing part of the path is created, so make("Mine/Sub") after make("Mine") adds
    // one tag. A failure is recorded with EXPECT, as ASSERT cannot be used in a function that
    // returns a value, and the caller then goes on with id 0.
    auto got = call("orvane_tag_create", json::Json{{"path", path}}.dump());
    EXPECT_TRUE(got.ok) << path << ": " << got.text;
    return got.ok ? got.reply["leaf_tag_id"].get<std::uint32_t>() : 0;
  }
  // Every tag as name<parent's name@sort order, by name.
  std::string tags() {
    // A1 below A reads "A1<A@0", and a top-level tag has "-" for its parent. Rows are sorted by
    // name, so a move shows in the parent or the number, not in the row's place. Ids are left out:
    // a tag that came back under another id would look unchanged here.
    return domain::mutation::testing::core_rows(
        db(), "SELECT t.name || '<' || COALESCE(p.name, '-') || '@' || t.sort_order FROM tags t "
              "LEFT JOIN tags p ON p.id = t.parent_id ORDER BY t.name, t.id");
  }
  // The children of one parent (NULL: the top level) in their order.
  std::string children(const std::string& parent) {
    // IS, not =, because the parent may be NULL: in SQL "= NULL" matches no row, while SQLite's IS
    // compares numbers as well.
    return domain::mutation::testing::core_rows(
        db(), "SELECT name FROM tags WHERE parent_id IS " + parent + " ORDER BY sort_order, id");
  }
  // An unchanged value means that no new undo step replaced the one before; cases take it ahead of
  // a call and compare afterwards.
  std::uint64_t generation() { return history.current().generation; }
  ToolCall undo() { return call("orvane_undo"); }
  // This is the record the tools themselves use, so a case can also change what they believe, as
  // the one for tags deleted in the window does.
  std::shared_ptr<McpOwnRegistry> own() { return shared_own_registry(app); }
};

TEST_F(TagEdit, CreatingAPathMakesOwnTagsAsOneUndoStep) {
  // Spaces around each segment are dropped for the names, while the activity line further down
  // quotes the path exactly as it was sent.
  auto got = call("orvane_tag_create", R"({"path":" Ambience / Rain/Light "})");
  ASSERT_TRUE(got.ok) << got.text;
  const auto nodes = got.reply["created_nodes"];
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]["name"], "Ambience");
  EXPECT_TRUE(nodes[0]["parent_id"].is_null());
  EXPECT_EQ(nodes[1]["parent_id"], nodes[0]["id"]);
  EXPECT_EQ(nodes[2]["parent_id"], nodes[1]["id"]);
  EXPECT_EQ(got.reply["leaf_tag_id"], nodes[2]["id"]);
  // rfind with position 0 is a starts-with check. It pins the order of the keys in the raw text,
  // which a comparison of parsed JSON would not notice.
  EXPECT_EQ(got.text.rfind(R"({"leaf_tag_id":)", 0), 0u) << got.text;
  EXPECT_EQ(activity().back().detail,
            "path=\" Ambience / Rain/Light \" leaf=" + nodes[2]["id"].dump() + " created=3");
  EXPECT_EQ(own()->tags().size(), 3u);

  // The whole path exists already as the assistant's own tags, compared without regard to letter
  // case, so the answer names the clash openly. For a user's tag the vaguer kRefused is given
  // instead.
  auto again = call("orvane_tag_create", R"({"path":"ambience/rain/light"})");
  EXPECT_EQ(again.code, mcp::kInvalidParams);
  EXPECT_EQ(again.text, "a tag with this name already exists");
  // Ambience and Rain are reused, so just one node is created, below the Rain of the first call.
  auto heavy = call("orvane_tag_create", R"({"path":"Ambience/Rain/Heavy"})");
  ASSERT_TRUE(heavy.ok) << heavy.text;
  ASSERT_EQ(heavy.reply["created_nodes"].size(), 1u);
  EXPECT_EQ(heavy.reply["created_nodes"][0]["parent_id"], nodes[1]["id"]);

  ASSERT_TRUE(undo().ok);  // only the last creation
  // Heavy is gone, while the three tags of the first call stay. Ambience has sort order 2 because
  // new top-level tags go behind A (0) and B (1).
  EXPECT_EQ(tags(), "A<-@0\nA1<A@0\nAmbience<-@2\nB<-@1\nLight<Rain@0\nRain<Ambience@0\n");
}

TEST_F(TagEdit, CreationRefusalsChangeNothing) {
  // Needed for the last row of the table, where "mine" clashes with this tag in another letter
  // case.
  make("Mine");
  const std::string before = tags();
  const auto step = generation();
  const std::string empty = "path must be non-empty tag names separated by \"/\" (no empty segments)";
  const std::string nine = "a/b/c/d/e/f/g/h/i";
  // The rows also fix the order of the checks: "a/b/c/d/e/f/g//h" splits into nine segments, one
  // of them empty, and is refused for the empty one, not for its depth. Nine full segments and 257
  // characters are each one past the limit.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"", empty},
      {"  ", empty},
      {"/x", empty},
      {"x/", empty},
      {"x//y", empty},
      {nine, "path is too deep (max 8 levels)"},
      {"a/b/c/d/e/f/g//h", empty},
      {std::string(257, 'n'), "a tag name is too long (max 256 characters)"},
      {"A/New", std::string(kRefused)},   // through the user's own tag
      {"a/New", std::string(kRefused)},   // in another letter case
      {"A", std::string(kRefused)},       // the whole path there already, not made in this run
      {"UCS/NOT A CATEGORY", std::string(kRefused)},
      {"UCS/AIR/BLOW/EXTRA", std::string(kRefused)},
      {"mine", "a tag with this name already exists"},
  };
  for (const auto& c : cases) {
    auto got = call("orvane_tag_create", json::Json{{"path", c.path}}.dump());
    EXPECT_EQ(got.code, mcp::kInvalidParams) << c.path;
    EXPECT_EQ(got.text, c.message) << c.path;
  }
  EXPECT_EQ(tags(), before);
  EXPECT_EQ(generation(), step);
  // Exactly 256 characters is still allowed. This comes after the two comparisons above because it
  // does change the tree.
  EXPECT_TRUE(call("orvane_tag_create", json::Json{{"path", std::string(256, 'n')}}.dump()).ok);
}

// Another program holding core.db past the busy timeout: the assistant is
// told which file is held and that the same call may be sent again, with a
// code of its own, never the one of its own mistakes; once let go, it works.
TEST_F(TagEdit, ACreationKeptWaitingByAnotherProgramSaysToTryAgain) {
  namespace db = infra::database;
  auto other = db::Connection::open(data_dir() / "core.db", db::OpenFlags::kNoCreate);
  ASSERT_TRUE(other);
  const std::string before = tags();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the tool's own
  // write has to wait until its timeout runs out. The call below therefore blocks for that long.
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  auto held = call("orvane_tag_create", R"({"path":"Held"})");
  // The lock is released before the results are checked, so the second attempt at the end finds
  // core.db free.
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  EXPECT_FALSE(held.ok);
  EXPECT_EQ(held.code, domain::mutation::kMcpBusy);
  EXPECT_EQ(held.text,
            "core.db is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane "
            "waits (5 seconds), so nothing was changed; try again once it has let go");
  EXPECT_EQ(tags(), before);
  EXPECT_TRUE(call("orvane_tag_create", R"({"path":"Held"})").ok);
}

// Unlike a user's tag, a UCS path that exists already is no refusal: the second call returns the
// same leaf and an empty list of created nodes. Names take the vocabulary's spelling, so "ucs/air"
// becomes UCS and AIR.
TEST_F(TagEdit, UcsPathsAreSharedVocabularyGotOrCreated) {
  auto first = call("orvane_tag_create", R"({"path":"ucs/air"})");
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_EQ(first.reply["created_nodes"].size(), 2u);
  EXPECT_EQ(first.reply["created_nodes"][0]["name"], "UCS");
  EXPECT_EQ(first.reply["created_nodes"][1]["name"], "AIR");
  const auto step = generation();
  const std::size_t events = host->payloads("data-changed").size();
  auto second = call("orvane_tag_create", R"({"path":"UCS/AIR"})");
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(second.reply["leaf_tag_id"], first.reply["leaf_tag_id"]);
  EXPECT_EQ(second.reply["created_nodes"], json::Json::array());
  EXPECT_EQ(generation(), step);                 // the previous undo step stays
  EXPECT_EQ(host->payloads("data-changed").size(), events);  // nothing to tell the windows
  // The first call did create both tags, yet they are not entered as the assistant's own, which is
  // why the rename below is refused.
  EXPECT_TRUE(own()->tags().empty());
  auto rename = call("orvane_tag_rename",
                     json::Json{{"tag_id", first.reply["leaf_tag_id"]}, {"new_name", "x"}}.dump());
  EXPECT_EQ(rename.text, kNotOwn);
}

TEST_F(TagEdit, RenameChecksInOrder) {
  const auto root = make("Mine");
  const auto sub = make("Mine/Sub");
  make("Mine/Taken");
  // Written straight into the catalogue, so the tag sits below the assistant's Mine without being
  // in its record, just as one added by the user would.
  core_exec(db(), "INSERT INTO tags (name, parent_id, sort_order, created_at, uuid) VALUES ('Users', " +
                      std::to_string(root) + ", 9, 0, 'u9')");
  // Some rows break two rules to show which is checked first: 300 letters and a slash are too long
  // as well, but the slash is reported. " taken " is trimmed and clashes with the assistant's
  // Taken, which is named openly; "USERS" clashes with a tag that is not its own and gets the
  // vague text.
  struct Case {
    std::uint32_t id;
    std::string name;
    int code;
    std::string message;
    json::Json data;
  } cases[] = {
      {sub, "   ", mcp::kInvalidParams, "new_name must not be empty", nullptr},
      {sub, std::string(300, 'x') + "/", mcp::kInvalidParams,
       "tag names must not contain \"/\" (it is the path separator)", nullptr},
      {sub, std::string(257, 'x'), mcp::kInvalidParams, "name is too long (max 256 characters)", nullptr},
      {1, "New", mcp::kInvalidParams, std::string(kNotOwn), nullptr},
      {root, "ucs", mcp::kInvalidParams, "this name is reserved for the UCS tag tree at the root level", nullptr},
      {sub, " taken ", mcp::kInvalidParams, "a tag with this name already exists", {{"input", "taken"}}},
      {sub, "USERS", mcp::kInvalidParams, "could not rename the tag; please check in the Orvane app", nullptr},
  };
  // Taken after the direct insert, so that Users belongs to the expected state.
  const std::string before = tags();
  for (const auto& c : cases) {
    auto got = call("orvane_tag_rename", json::Json{{"tag_id", c.id}, {"new_name", c.name}}.dump());
    EXPECT_EQ(got.code, c.code) << c.name;
    EXPECT_EQ(got.text, c.message) << c.name;
  }
  EXPECT_EQ(tags(), before);
  EXPECT_TRUE(call("orvane_tag_rename", json::Json{{"tag_id", sub}, {"new_name", "UCS"}}.dump()).ok)
      << "UCS is reserved only at the top level";
}

TEST_F(TagEdit, RenamingToTheSameNameKeepsTheUndoStep) {
  const auto id = make("Mine");
  const auto step = generation();
  // The new name is trimmed before it is compared, so " Mine " equals "Mine" and nothing is
  // written, though the call succeeds and is logged with the name as sent.
  ASSERT_TRUE(call("orvane_tag_rename", json::Json{{"tag_id", id}, {"new_name", " Mine "}}.dump()).ok);
  EXPECT_EQ(generation(), step);
  EXPECT_EQ(activity().back().detail, "tag=" + std::to_string(id) + " renamed to \" Mine \"");

  ASSERT_TRUE(call("orvane_tag_rename", json::Json{{"tag_id", id}, {"new_name", "MINE"}}.dump()).ok);
  EXPECT_NE(generation(), step);  // another letter case is a real rename
  EXPECT_EQ(own()->tags().at(0).second.name, "MINE");
  ASSERT_TRUE(undo().ok);
  EXPECT_EQ(children("NULL"), "A\nB\nMine\n");
  EXPECT_EQ(own()->tags().at(0).second.name, "MINE");  // the assistant's label is its own
}

// Mine has two direct children, b and Kept, so children_moved is 2; Grandchild stays below Kept
// and is not counted. The children take the deleted tag's place behind A and B, and b becomes "b
// (1)" because names clash without regard to letter case.
TEST_F(TagEdit, DeletingMovesChildrenUpAndUndoPutsEverythingBack) {
  const auto parent = make("Mine");
  make("Mine/b");  // clashes with the user's B once it moves up
  const auto kept = make("Mine/Kept");
  make("Mine/Kept/Grandchild");
  lib_exec(db(), lib_uuid(1), "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, " + std::to_string(parent) + ")");
  const std::string before = tags();
  auto got = call("orvane_tag_delete", json::Json{{"tag_id", parent}}.dump());
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"({"deleted":true,"children_moved":2,"undo_available":true})");
  EXPECT_EQ(host->payloads("assistant-deleted").back(),
            json::Json::parse(R"({"kind":"tag","name":"Mine","undoAvailable":true})"));
  EXPECT_EQ(children("NULL"), "A\nB\nb (1)\nKept\n");
  EXPECT_EQ(children(std::to_string(kept)), "Grandchild\n");
  EXPECT_TRUE(attachments(1).empty());
  // The deletion also removed the tag from the assistant's record, so a second try finds no such
  // id instead of a tag that vanished.
  EXPECT_EQ(call("orvane_tag_delete", json::Json{{"tag_id", parent}}.dump()).text, missing(parent));

  ASSERT_TRUE(undo().ok);
  EXPECT_EQ(tags(), before);
  EXPECT_EQ(attachments(1).size(), 1u);
  // Uses the id from before the deletion and its undo: the tag is still the assistant's own under
  // that id. Its single child, Grandchild, moves up.
  auto leaf = call("orvane_tag_delete", json::Json{{"tag_id", kept}}.dump());
  ASSERT_TRUE(leaf.ok) << leaf.text;
  EXPECT_EQ(leaf.reply["children_moved"], 1);
}

TEST_F(TagEdit, ATagDeletedInTheWindowIsForgotten) {
  const auto id = make("Mine");
  // Deleting the row directly goes past the tools, so their record still lists the id.
  core_exec(db(), "DELETE FROM tags WHERE id = " + std::to_string(id));
  for (const char* tool : {"orvane_tag_delete", "orvane_tag_move", "orvane_tag_sort_children"}) {
    // The first call finds the id in the record but not in the catalogue, says so and drops the
    // entry; the second then meets an id that is wholly unknown.
    auto first = call(tool, json::Json{{"tag_id", id}}.dump());
    EXPECT_EQ(first.text, "this MCP-created tag no longer exists (it may have been deleted in the app UI)") << tool;
    EXPECT_EQ(call(tool, json::Json{{"tag_id", id}}.dump()).text, missing(id)) << tool;
    // Puts the stale entry back, so the next tool in the list starts from the same state.
    own()->register_own_tag(id, "gone", "Mine");
  }
}

TEST_F(TagEdit, MoveChecksPositionsAndCycles) {
  const auto outer = make("Outer");
  const auto inner = make("Outer/Inner");
  make("Outer/Inner/Deep");
  const auto step = generation();
  // Tag 1 is the user's A: it can be neither the destination nor the tag that moves. The last two
  // rows would make a loop in the tree, first with the tag below itself, then with Outer below its
  // own child.
  struct Case {
    json::Json args;
    std::string message;
  } cases[] = {
      {{{"tag_id", inner}, {"position", 0}}, "position is 1-based (the first position is 1)"},
      {{{"tag_id", inner}, {"new_parent_tag_id", 1}},
       "destination must be a tag created via orvane_tag_create in this app session; omit new_parent_tag_id to "
       "move to the root"},
      {{{"tag_id", 1}}, std::string(kNotOwn)},
      {{{"tag_id", outer}, {"new_parent_tag_id", outer}}, "cannot move a tag into itself or its own descendant"},
      {{{"tag_id", outer}, {"new_parent_tag_id", inner}}, "cannot move a tag into itself or its own descendant"},
  };
  for (const auto& c : cases) {
    auto got = call("orvane_tag_move", c.args.dump());
    EXPECT_EQ(got.code, mcp::kInvalidParams) << c.args.dump();
    EXPECT_EQ(got.text, c.message) << c.args.dump();
  }
  EXPECT_EQ(generation(), step);
  EXPECT_EQ(journal_state(), "none");  // a refused move leaves no record behind

  // With no parent and no position the tag goes to the end of the top level.
  ASSERT_TRUE(call("orvane_tag_move", json::Json{{"tag_id", inner}}.dump()).ok);
  EXPECT_EQ(children("NULL"), "A\nB\nOuter\nInner\n");
  EXPECT_EQ(activity().back().detail, "tag=" + std::to_string(inner) + " moved to parent=None position=None");
  ASSERT_TRUE(call("orvane_tag_move", json::Json{{"tag_id", inner}, {"position", 1}}.dump()).ok);
  EXPECT_EQ(children("NULL"), "Inner\nA\nB\nOuter\n");
  // A position past the end is accepted: Outer has no children left at this point, and 99 simply
  // means last. The activity line keeps the number as asked.
  ASSERT_TRUE(call("orvane_tag_move",
                   json::Json{{"tag_id", inner}, {"new_parent_tag_id", outer}, {"position", 99}}.dump())
                  .ok);
  EXPECT_EQ(activity().back().detail, "tag=" + std::to_string(inner) + " moved to parent=Some(" +
                                          std::to_string(outer) + ") position=Some(99)");
  ASSERT_TRUE(undo().ok);
  // Only the last move is undone, so Inner returns to the front of the top level, where the second
  // move had put it, and not to its first place below Outer.
  EXPECT_EQ(children("NULL"), "Inner\nA\nB\nOuter\n");
}

// The takes are created as 10, 2, 1. Natural order compares the numbers as numbers, so 2 comes
// before 10, and letter case does not count, so "take 2" stands between the two written "Take".
TEST_F(TagEdit, SortingOrdersOneLevelNaturally) {
  const auto parent = make("Takes");
  make("Takes/Take 10");
  const auto two = make("Takes/take 2");
  make("Takes/Take 1");
  make("Takes/take 2/z");
  make("Takes/take 2/a");
  ASSERT_TRUE(call("orvane_tag_sort_children", json::Json{{"tag_id", parent}}.dump()).ok);
  EXPECT_EQ(children(std::to_string(parent)), "Take 1\ntake 2\nTake 10\n");
  EXPECT_EQ(children(std::to_string(two)), "z\na\n");  // only the direct children move
  const auto step = generation();
  ASSERT_TRUE(call("orvane_tag_sort_children", json::Json{{"tag_id", parent}}.dump()).ok);
  EXPECT_EQ(generation(), step);  // already in order: the undo step stays

  // Without a tag_id the top level is sorted even though it holds the user's tags, whereas sorting
  // below one of those tags, as with tag 1 at the end, is refused.
  ASSERT_TRUE(call("orvane_tag_sort_children", "{}").ok);  // the top level, the user's tags among them
  EXPECT_EQ(children("NULL"), "A\nB\nTakes\n");
  EXPECT_EQ(activity().back().detail, "tag=None children sorted by name");
  EXPECT_EQ(call("orvane_tag_sort_children", R"({"tag_id":1})").text, kNotOwn);
}

// The journal can be neither marked finished nor cleared: the change is put
// back at once and the call says so.
TEST_F(TagEdit, AJournalThatCannotBeFinishedRollsTheChangeBack) {
  const auto mine = make("Mine");
  const auto other = make("Other");
  make("Mine/Child");
  lib_exec(db(), lib_uuid(1), "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (2, " + std::to_string(mine) + ")");
  // Has to follow the setup: from here on each change the tools make is put back, so the tags and
  // the assignment could no longer be created through them.
  make_journal_unfinishable(db());
  const std::string before = tags();
  struct Case {
    std::string tool;
    json::Json args;
  } cases[] = {
      {"orvane_tag_rename", {{"tag_id", mine}, {"new_name", "Renamed"}}},
      {"orvane_tag_move", {{"tag_id", mine}, {"new_parent_tag_id", other}}},
  };
  // After each failed call the catalogue, the file's assignment and the assistant's record of
  // three tags must all be as before. The loop can share one snapshot because no row leaves a
  // change behind.
  for (const auto& c : cases) {
    auto got = call(c.tool, c.args.dump());
    EXPECT_EQ(got.code, mcp::kInternalError) << c.tool;
    EXPECT_EQ(got.text, "undo-journal-write-failed (the mutation was rolled back)") << c.tool;
    EXPECT_EQ(tags(), before) << c.tool;
    EXPECT_EQ(attachments(1).size(), 1u) << c.tool;
    EXPECT_EQ(own()->tags().size(), 3u) << c.tool;
    EXPECT_EQ(activity().back().detail, "ERR code=-32603") << c.tool;
  }
  // A deletion put back comes back under its old id, which the record follows.
  auto deleted = call("orvane_tag_delete", json::Json{{"tag_id", mine}}.dump());
  EXPECT_EQ(deleted.text, "undo-journal-write-failed (the mutation was rolled back)");
  EXPECT_EQ(tags(), before);
  EXPECT_EQ(attachments(1).size(), 1u);
  auto listed = call("orvane_tag_list_own");
  ASSERT_TRUE(listed.ok) << listed.text;
  std::vector<std::string> names;
  for (const auto& t : listed.reply["tags"]) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Other", "Child"}));
  // tags() does not show ids, so this is the check that Mine kept its own. A record holding
  // another id would make later calls on the tag fail.
  EXPECT_EQ(listed.reply["tags"][0]["id"], mine) << listed.text;
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
