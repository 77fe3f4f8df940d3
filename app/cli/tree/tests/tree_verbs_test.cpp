// The tree verbs against a real catalogue made by the migrations: what they
// refuse, what they plan, and that a run is one undo step that undo takes
// back completely.
#include "cli_tree/tree_verbs.h"

#include <gtest/gtest.h>

#include "cli_tree/collection_verbs.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/name_spellings.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
namespace mut = domain::mutation;

// Values are appended under their key, so a key listed twice in the pairs keeps both values in
// order, as a repeated option would.
OptionMap opts(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  OptionMap out;
  for (const auto& [k, v] : pairs) out[k].push_back(v);
  return out;
}

// A refusal as a user reads it: its code, its words and its hint (or none).
void expect_refusal(const Result<TreeChange, CmdError>& got, std::string_view code, std::string_view message,
                    const std::optional<std::string>& hint) {
  // A fatal check here leaves this helper only, before error() is read from a success; the calling
  // test carries on, so callers in a loop still try their remaining cases.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, code);
  EXPECT_EQ(got.error().message, message);
  // The hint is compared as an optional: passing nullopt demands that the refusal has no hint, not
  // that the hint is ignored.
  EXPECT_EQ(got.error().hint, hint);
}

// Tests plan with a verb, run the plan through apply() and take it back with undo(). Both helpers
// work on the same database, index and history, which is what lets undo() find what apply()
// recorded.
class TreeVerbs : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the rows below are written into the database it
    // provides and the tests count on its tags, lists and libraries as well.
    MutationTest::SetUp();
    // Collection folders Delivery > Sub > Leaf, and the library folder Stock.
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'f1', 'Delivery', NULL, 0, 0), (2, 'f2', 'Sub', 1, 0, 0), (3, 'f3', 'Leaf', 2, 0, 0)");
    // Library folders have a table of their own, so Stock and Delivery both have the id 1:
    // colfolder:#1 and libfolder:#1 are different nodes.
    core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'o1', 'Stock', NULL, 0, 0)");
  }
  // Every node of the trees by its uuid, with its parent's uuid and its place,
  // the members and the tag attachments: undo gives nodes back under new row
  // ids, so the ids themselves are left out.
  std::string everything() {
    // One text line per node, for example "colfolder f2:Sub@f1#0". The left joins keep top-level
    // nodes, and COALESCE writes "-" for a missing parent or query, since joining text with NULL
    // in SQL would turn the whole line into NULL. Sorting by the text makes two snapshots
    // comparable whatever order the rows are stored in.
    std::string out = mut::testing::core_rows(
        db(),
        "SELECT 'tag ' || t.uuid || ':' || t.name || '@' || COALESCE(p.uuid, '-') || '#' || t.sort_order FROM tags t "
        "LEFT JOIN tags p ON p.id = t.parent_id UNION ALL "
        "SELECT 'colfolder ' || f.uuid || ':' || f.name || '@' || COALESCE(p.uuid, '-') || '#' || f.sort_order FROM "
        "list_folders f LEFT JOIN list_folders p ON p.id = f.parent_folder_id UNION ALL "
        "SELECT 'libfolder ' || f.uuid || ':' || f.name || '@' || COALESCE(p.uuid, '-') || '#' || f.sort_order FROM "
        "organizing_folders f LEFT JOIN organizing_folders p ON p.id = f.parent_folder_id UNION ALL "
        "SELECT 'list ' || l.uuid || ':' || l.kind || ':' || l.name || '@' || COALESCE(p.uuid, '-') || '#' || "
        "l.sort_order || ':' || COALESCE(l.query, '-') || ':' || l.locked FROM lists l LEFT JOIN list_folders p ON "
        "p.id = l.parent_folder_id UNION ALL "
        "SELECT 'item ' || l.uuid || ':' || i.library_id || ':' || i.file_id || '@' || i.position FROM list_items i "
        "JOIN lists l ON l.id = i.list_id ORDER BY 1");
    // Tag attachments are kept per library, not in the core tables read above, so each of the two
    // libraries is opened in turn and its lines are added after the core ones.
    for (int lib : {1, 2}) {
      (void)infra::database::db::with_library(db(), lib_uuid(lib), [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
        // The join swaps the tag's row id for its uuid: a tag that undo brings back under a new id
        // still gives the same line, provided its attachments follow it to that id.
        auto stmt = c.prepare("SELECT f.file_id || ':' || t.uuid FROM lib.file_tags f JOIN tags t ON t.id = f.tag_id ORDER BY 1");
        while (*stmt->step()) out += "attached " + std::to_string(lib) + ":" + *stmt->get_text(0) + "\n";
        return {};
      });
    }
    return out;
  }
  // Takes the planner's result whole, so that a verb can be called in place. A refused plan comes
  // back as the error and nothing is run, so one check on the returned value covers both planning
  // and applying.
  Result<AppliedChange, CmdError> apply(Result<TreeChange, CmdError> change) {
    ORVANE_TRY(change);
    return apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(*change));
  }
  // Goes back one step in the history that apply() writes to. One call has to be enough even for a
  // command planned as several steps, such as a create followed by a move.
  bool undo() {
    mut::UndoRedoContext context{db(), index, history};
    return static_cast<bool>(mut::undo_redo(context, mut::UndoDirection::Undo));
  }
};

TEST_F(TreeVerbs, FolderNamesClashOnlyWithSiblingFoldersOfTheSameTree) {
  // Renaming the collection serves two cases: a folder may share a collection's name, and
  // collection:Music must resolve so that --parent can refuse it for its kind.
  core_exec(db(), "UPDATE lists SET name = 'Music' WHERE id = 10");
  struct Case {
    OptionMap options;
    const char* code;  // "" when accepted
    const char* message;
  };
  // The refusals quote the name as typed but trimmed: " delivery " becomes "delivery", and
  // "DELIVERY" keeps its capitals although the stored folder is Delivery. In accepted cases the
  // message is only a label for the trace.
  const Case cases[] = {
      {opts({{"name", " delivery "}, {"top", "collections"}}), "nameTaken", "a colfolder named \"delivery\" already exists"},
      {opts({{"name", "DELIVERY"}, {"top", "collections"}}), "nameTaken", "a colfolder named \"DELIVERY\" already exists"},
      {opts({{"name", "Music"}, {"top", "collections"}}), "", "a collection's name is no clash"},
      {opts({{"name", "Delivery"}, {"parent", "colfolder:Delivery"}}), "", "another parent"},
      {opts({{"name", "Delivery"}, {"top", "libraries"}}), "", "the other tree"},
      {opts({{"name", "stock"}, {"top", "libraries"}}), "nameTaken", "a libfolder named \"stock\" already exists"},
      {opts({{"name", "X"}, {"parent", "collection:Music"}}), "wrongKind",
       "--parent takes a folder (colfolder:\u2026 in the collection tree, libfolder:\u2026 in the library tree), got a "
       "collection reference"},
      {opts({{"name", "X"}, {"parent", "tag:A"}}), "wrongKind",
       "--parent takes a folder (colfolder:\u2026 in the collection tree, libfolder:\u2026 in the library tree), got a tag "
       "reference"},
      {opts({{"name", "X"}}), "badArgs", "say where to create the folder"},
      {opts({{"name", "X"}, {"top", "tags"}}), "badArgs", "--top takes collections or libraries, got: tags"},
      {opts({{"top", "collections"}}), "badArgs", "create folder needs --name"},
  };
  // Taken once before all the cases. None of them is applied, so accepted and refused plans alike
  // must leave this text unchanged.
  const std::string before = everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto got = create_folder_cmd(db(), c.options, false);
    if (std::string(c.code).empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not asked of a
      // successful plan.
      EXPECT_TRUE(got) << got.error().message;
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
  }
  // The message repeats the typed spelling, while the candidates in the details give the stored
  // one with its id, so a caller can tell which node is in the way.
  auto taken = create_folder_cmd(db(), opts({{"name", "delivery"}, {"top", "collections"}}), false);
  EXPECT_EQ(taken.error().details->dump(), R"({"candidates":[{"id":1,"kind":"colfolder","name":"Delivery"}]})");
  EXPECT_EQ(everything(), before) << "planning never writes";
}

TEST_F(TreeVerbs, NamesThatDifferOnlyInNormalisationCannotBothExist) {
  // The first tag is really applied, because the clash is looked for among stored names. It holds
  // one precomposed letter, U+00E9; the second name holds a plain E followed by the combining
  // accent U+0301, and differs in case too.
  ASSERT_TRUE(apply(create_tag_cmd(db(), opts({{"name", "Caf\u00e9"}}), false)));
  auto second = create_tag_cmd(db(), opts({{"name", "CAFE\u0301"}}), false);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "nameTaken");
}

// One name rule for every face and every kind: a name that differs from a
// taken one only in the case of any letter, or in how an accent is written,
// is that name.
TEST_F(TreeVerbs, NamesOneUnderTheRuleAreTakenInEveryKind) {
  // Starts above the ids these tests otherwise find in the tables. The same number serves as row
  // id, sort order and uuid suffix, and it grows with each spelling pair because earlier rows stay
  // in place.
  int n = 20;
  for (const auto& p : orvane::testing::kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    const std::string id = std::to_string(n++);
    const std::string name = p.taken;
    // The spelling is put straight into the SQL text here and below, so an apostrophe in the
    // shared list would end the literal early.
    core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES (" + id + ", '" + name +
                        "', NULL, " + id + ", 0, 'pt" + id + "')");
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (" + id +
                        ", 'pf" + id + "', '" + name + "', NULL, " + id + ", 0)");
    core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (" +
                        id + ", 'po" + id + "', '" + name + "', NULL, " + id + ", 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (" + id + ", 'pl" + id +
                        "', 'collection', '" + name + "', 0, 0)");
    // There is no new library for each pair: library 2 takes the taken spelling in turn, and Lib1
    // is then asked to take the other one.
    core_exec(db(), "UPDATE libraries SET display_name = '" + name + "' WHERE id = 2");
    const std::string other = p.other;
    struct Case {
      const char* what;
      Result<TreeChange, CmdError> got;
    };
    // All six plans are made before the first is checked. The updates act on nodes other than the
    // rows just added (tag B, Coll and Lib1), so the clash is with another node and not with the
    // node's own name.
    Case cases[] = {
        {"create folder in the collections", create_folder_cmd(db(), opts({{"name", p.other}, {"top", "collections"}}), false)},
        {"create folder in the libraries", create_folder_cmd(db(), opts({{"name", p.other}, {"top", "libraries"}}), false)},
        {"create tag", create_tag_cmd(db(), opts({{"name", p.other}}), false)},
        {"update tag", update_tag_cmd(db(), {"tag:B"}, opts({{"name", p.other}}), false)},
        {"update collection", update_collection_cmd(db(), {"collection:Coll"}, opts({{"name", p.other}}), ConditionsResolver{}, false)},
        {"update library", update_library_cmd(db(), {"library:Lib1"}, opts({{"name", p.other}}), false)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_FALSE(c.got);
      EXPECT_EQ(c.got.error().code, "nameTaken");
      // The refusal must quote the spelling that was asked for, not the equal one already stored.
      EXPECT_NE(c.got.error().message.find("\"" + other + "\""), std::string::npos) << c.got.error().message;
    }
  }
}

TEST_F(TreeVerbs, CreatedFolderGetsItsIdAndUndoRemovesItWholly) {
  const std::string before = everything();
  // Places count from 1, so this puts Archive in front of Delivery. With the dry flag the plan is
  // looked at and never passed to apply().
  auto dry = create_folder_cmd(db(), opts({{"name", "Archive"}, {"top", "collections"}, {"position", "1"}}), true);
  ASSERT_TRUE(dry);
  // A dry run has no row to name, so the id is present but null; the real run below must fill it
  // with a number.
  EXPECT_EQ(dry->reply["id"], nullptr);
  EXPECT_EQ(dry->reply["dry_run"], true);
  EXPECT_EQ(dry->reply["kind"], "colfolder");
  // A new folder starts in the last place, so any other place costs a second step.
  EXPECT_EQ(dry->steps.size(), 2u) << "a create, then a move to the first place";

  auto done = apply(create_folder_cmd(db(), opts({{"name", "Archive"}, {"top", "collections"}, {"position", "1"}}), false));
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_TRUE(done->reply["id"].is_number());
  EXPECT_TRUE(done->changed);
  // Only the start of the summary is fixed; how many operations were recorded is left open.
  EXPECT_TRUE(done->summary.starts_with("created=1 recorded_ops="));
  auto top = list_children(db(), "collection_folder", std::nullopt);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ((*top)[0].name, "Archive");
  // The id in the reply must be that of the stored row, which is known only once the create step
  // has run.
  EXPECT_EQ((*top)[0].id, done->reply["id"].get<std::uint32_t>());
  EXPECT_FALSE(history.current().records.empty());

  // A single undo has to take back both the create and the move; were they recorded as two steps,
  // Archive would still be there, in last place.
  ASSERT_TRUE(undo());
  EXPECT_EQ(everything(), before);
}

TEST_F(TreeVerbs, PositionsCountSiblingsOfTheSameKindAndLastNeedsNoMove) {
  // With Delivery this makes three top-level folders. A fourth can therefore go to places 1 to 4;
  // collections at the same level do not widen that range.
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                  "(4, 'f4', 'B', NULL, 1, 0), (5, 'f5', 'C', NULL, 2, 0)");
  auto last = create_folder_cmd(db(), opts({{"name", "D"}, {"top", "collections"}, {"position", "4"}}), false);
  ASSERT_TRUE(last);
  // Place 4 is where a create puts the folder anyway, so no move is planned.
  EXPECT_EQ(last->steps.size(), 1u);
  auto past = create_folder_cmd(db(), opts({{"name", "D"}, {"top", "collections"}, {"position", "5"}}), false);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "--position 5 is out of range: it can be 1 to 4");

  // Within its own folder a folder of three can go to 1..3 only.
  auto inside = update_folder_cmd(db(), {"colfolder:C"}, opts({{"position", "4"}}), false);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message, "--position 4 is out of range: it can be 1 to 3");
  // C already stands third, so the request is valid but reported as unchanged rather than refused.
  auto same = update_folder_cmd(db(), {"colfolder:C"}, opts({{"position", "3"}}), false);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->reply["changed"], 0);
  EXPECT_EQ(same->reply["unchanged"], 1);

  auto first = apply(update_folder_cmd(db(), {"colfolder:C"}, opts({{"position", "1"}}), false));
  ASSERT_TRUE(first) << first.error().message;
  auto top = list_children(db(), "collection_folder", std::nullopt);
  EXPECT_EQ((*top)[0].name, "C");

  // The largest place means last, whatever the number of siblings.
  TreeChange to_last;
  // Built by hand to reach the step itself: the verbs check --position against the number of
  // siblings, whereas this place is far beyond it and must be taken as the end. f5 is the uuid of
  // C, which the move above put first.
  to_last.steps = {op::Position{"f5", "collection_folder", std::nullopt, kLastPlace}};
  ASSERT_TRUE(apply_tree_change(ApplyStates{&db(), &index, &history}, to_last));
  top = list_children(db(), "collection_folder", std::nullopt);
  EXPECT_EQ(top->back().name, "C");
}

TEST_F(TreeVerbs, MovesIntoItselfAreRefusedEvenOverAStoredLoop) {
  // Leaf is not a direct child of Delivery but lies two levels down, through Sub, so checking the
  // target's own parent would not be enough.
  auto into_grandchild = update_folder_cmd(db(), {"colfolder:Delivery"}, opts({{"parent", "colfolder:Leaf"}}), false);
  ASSERT_FALSE(into_grandchild);
  EXPECT_EQ(into_grandchild.error().message, "a folder cannot be moved into itself or into one of its folders");
  EXPECT_EQ(into_grandchild.error().hint, "choose a folder outside it, or --top");
  auto into_itself = update_folder_cmd(db(), {"colfolder:Sub"}, opts({{"parent", "colfolder:Sub"}}), false);
  ASSERT_FALSE(into_itself);
  // Moving a folder out of its ancestors cannot close a loop, so it is accepted.
  EXPECT_TRUE(update_folder_cmd(db(), {"colfolder:Leaf"}, opts({{"top", "collections"}}), false));
  // Both are folders, yet a node stays in its tree; the refusal names the prefix that fits the
  // folder being moved.
  auto other_tree = update_folder_cmd(db(), {"colfolder:Sub"}, opts({{"parent", "libfolder:Stock"}}), false);
  ASSERT_FALSE(other_tree);
  EXPECT_EQ(other_tree.error().message, "--parent must be a folder of the same tree (colfolder:\u2026), got libfolder:\u2026");

  // A and A1 are each other's parents: the walk ends instead of hanging.
  core_exec(db(), "UPDATE tags SET parent_id = 3 WHERE id = 1");
  // B (id 2) is not in the ring, so going through the ancestors of 3 never meets it. The check
  // must stop at a repeated node and accept the move.
  EXPECT_TRUE(update_tag_cmd(db(), {"tag:#2"}, opts({{"parent", "tag:#3"}}), false));
  // Tag 1 is itself the parent of 3, so this move is refused as any move into a descendant is.
  auto loop = update_tag_cmd(db(), {"tag:#1"}, opts({{"parent", "tag:#3"}}), false);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code, "badArgs");
}

TEST_F(TreeVerbs, AMovedTagTakesAFreeNameAndUndoGivesTheOldOneBack) {
  ASSERT_TRUE(apply(create_tag_cmd(db(), opts({{"name", "Mood"}}), false)));
  ASSERT_TRUE(apply(create_tag_cmd(db(), opts({{"name", "mood"}, {"parent", "tag:B"}}), false)));
  // Taken after both creates, so the single undo below must return to this state and leave the two
  // new tags alone.
  const std::string before = everything();
  // B already holds "mood", which equals "Mood" when case is ignored. Creating or renaming into
  // such a clash is refused with nameTaken, but a move goes through and numbers the moved tag.
  auto moved = apply(update_tag_cmd(db(), {"tag:Mood"}, opts({{"parent", "tag:B"}}), false));
  ASSERT_TRUE(moved) << moved.error().message;
  // The number is added to the moved tag's own spelling; the tag that was there first keeps its
  // name.
  EXPECT_EQ(moved->reply["renamed"].dump(), R"x([{"from":"Mood","to":"Mood (1)"}])x");
  EXPECT_EQ(moved->reply["name"], "Mood (1)");
  EXPECT_EQ(moved->reply["path_before"], "Mood");
  auto moved_tag = resolve_tree_ref(db(), "tag:B/Mood (1)");
  ASSERT_TRUE(moved_tag) << moved_tag.error().message;
  // The move and the rename it caused are one step, so one undo restores the old parent, name and
  // place together.
  ASSERT_TRUE(undo());
  EXPECT_EQ(everything(), before);
}

TEST_F(TreeVerbs, RenamesChangeOnlyWhatDiffersByteForByte) {
  auto case_only = update_tag_cmd(db(), {"tag:A"}, opts({{"name", "a"}}), false);
  ASSERT_TRUE(case_only) << "a change of letter case is a rename that never clashes with itself";
  EXPECT_EQ(case_only->reply["changed"], 1);
  // Names are trimmed before they are compared: " A " becomes "A", which is byte for byte the
  // stored name, so nothing changes.
  auto same = update_tag_cmd(db(), {"tag:A"}, opts({{"name", " A "}}), false);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->reply["changed"], 0);
  // The same new name that A may take is refused for B, because there the holder is a sibling and
  // not the tag itself.
  auto clash = update_tag_cmd(db(), {"tag:B"}, opts({{"name", "a"}}), false);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().code, "nameTaken");
  // Giving no option at all is an error, unlike an option that asks for what is already so: --top
  // on the top-level tag B below succeeds with nothing changed.
  auto nothing = update_tag_cmd(db(), {"tag:B"}, {}, false);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "nothing to change");
  auto top_already = update_tag_cmd(db(), {"tag:B"}, opts({{"top", "true"}}), false);
  ASSERT_TRUE(top_already);
  EXPECT_EQ(top_already->reply["changed"], 0);
}

TEST_F(TreeVerbs, UpdateFolderRefusalsSayWhatItTakes) {
  struct Refusal {
    std::vector<std::string> refs;
    OptionMap options;
    const char* code;
    const char* message;
    std::optional<std::string> hint;
  };
  // An empty reference list is a form of its own: without a folder the command sorts a whole top
  // level, which takes --top and --sort-children and nothing else. The last three cases leave out
  // the one, leave out the other, or add --position.
  const Refusal refusals[] = {
      {{"colfolder:Sub", "colfolder:Delivery"}, opts({{"name", "X"}}), "badArgs", "update folder takes one folder", std::nullopt},
      {{"dir:Lib1/loops"}, opts({{"name", "X"}}), "badArgs",
       "dir:Lib1/loops: a library's subfolder is a real folder on disk; Orvane never renames, moves or deletes it",
       "only libfolder: (library folders made in the app) can be changed"},
      {{"tag:A"}, opts({{"name", "X"}}), "wrongKind",
       "update folder takes a folder (colfolder:\u2026 in the collection tree, libfolder:\u2026 in the library tree), got a tag "
       "reference",
       std::nullopt},
      {{}, opts({{"sort-children", "name"}}), "badArgs",
       "give the folder to change, or --top collections|libraries with --sort-children name", std::nullopt},
      {{}, opts({{"top", "collections"}, {"position", "1"}, {"sort-children", "name"}}), "badArgs",
       "without a folder, update folder takes only --top \u2026 --sort-children name", std::nullopt},
      {{}, opts({{"top", "collections"}}), "badArgs", "without a folder, update folder takes only --top \u2026 --sort-children name",
       std::nullopt},
  };
  for (const auto& r : refusals) {
    // The checks are inside the helper, so a failure points at its lines; the trace is what tells
    // which case was running.
    SCOPED_TRACE(r.message);
    expect_refusal(update_folder_cmd(db(), r.refs, r.options, false), r.code, r.message, r.hint);
  }
}

TEST_F(TreeVerbs, SortingCountsFoldersAndItems) {
  // Coll moves into Delivery, which then has two direct children, Sub and Coll. Leaf is not
  // counted because it lies inside Sub. The top level is left with Delivery and the smart
  // collection, hence the two twos below.
  core_exec(db(), "UPDATE lists SET parent_folder_id = 1 WHERE id = 10");
  auto sorted = update_folder_cmd(db(), {"colfolder:Delivery"}, opts({{"sort-children", "name"}}), false);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->reply["children_sorted"], 2) << "folder Sub and collection Coll";
  auto top = update_folder_cmd(db(), {}, opts({{"top", "collections"}, {"sort-children", "name"}}), false);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->summary, "sorted=2") << "Delivery and the smart collection";
  auto extra = update_folder_cmd(db(), {}, opts({{"top", "collections"}, {"sort-children", "name"}, {"name", "x"}}), false);
  ASSERT_FALSE(extra);
  auto tags = sort_top_tags_cmd(db(), opts({{"top", "true"}}), false);
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().message, "update tags takes --top --sort-children name (sort the top-level tags)");
  EXPECT_TRUE(apply(sort_top_tags_cmd(db(), opts({{"top", "true"}, {"sort-children", "name"}}), false)));
}

TEST_F(TreeVerbs, DeletingATagAttachedInTwoLibrariesIsUndoneCompletely) {
  // Tag 1 is A, the one to be deleted, and tag 3 is its child A1. A has two files in the first
  // library and one in the second; the attachments of A1 must outlive the deletion.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (2, 1), (3, 3)");
  lib_exec(db(), lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (2, 3)");
  const std::string before = everything();
  // The path and the id name the same tag, so the reply lists one deletion.
  auto preview = delete_nodes_cmd(db(), DeleteTarget::Tag, {"tag:A", "tag:#1"}, true);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->reply["deleted"].dump(), R"([{"id":1,"kind":"tag","name":"A"}])") << "named twice, deleted once";
  EXPECT_EQ(preview->reply["children_moved_up"], 1);
  EXPECT_EQ(everything(), before);

  auto done = apply(delete_nodes_cmd(db(), DeleteTarget::Tag, {"tag:A"}, false));
  ASSERT_TRUE(done) << done.error().message;
  // Shows that the run really changed something; without it the equality after undo would also
  // hold for a deletion that did nothing.
  EXPECT_NE(everything(), before);
  auto child = resolve_tree_ref(db(), "tag:A1");
  ASSERT_TRUE(child) << "the child moved up to the top";
  ASSERT_TRUE(undo());
  // The snapshot includes the attachments of both libraries, so undo must restore A, its links in
  // each, and A1 beneath it.
  EXPECT_EQ(everything(), before);
}

// A dry run names the numbered names the run gives: a deleted tag's own name
// is taken where its children go, a deleted folder's is not (and undo gives
// the folder its name back beside such a child), and a child the same
// command deletes too is not reported.
TEST_F(TreeVerbs, ADryRunOfADeletionReportsTheRenamesOfTheRun) {
  // Tag 4 lies under A1 and tag 5 at the top. Deleting A lifts A1 beside tag 5, giving "A1 (1)";
  // deleting A1 lifts tag 4 under A, where the name A1 still counts. Deleting both lifts A1 first
  // as "A1 (1)", so tag 4 finds "a1" and "a1 (1)" taken and becomes "a1 (2)".
  core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
                  "(4, 'a1', 3, 0, 0, 't4'), (5, 'a1', NULL, 2, 0, 't5')");
  // When Delivery goes, Sub meets "sub" at the top and becomes "Sub (1)", while the inner folder
  // Delivery keeps its name, since that of the deleted folder is free.
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                  "(4, 'f4', 'sub', NULL, 1, 0), (5, 'f5', 'Delivery', 1, 1, 0)");
  // The same pattern in the library tree: "stock" keeps its name as Stock goes, while "loops"
  // meets the top-level "Loops" and takes a number.
  core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                  "(2, 'o2', 'stock', 1, 0, 0), (3, 'o3', 'loops', 1, 1, 0), (4, 'o4', 'Loops', NULL, 1, 0)");
  core_exec(db(), "UPDATE lists SET sort_order = 1 WHERE id = 11");
  struct Case {
    DeleteTarget target;
    std::vector<std::string> refs;
    const char* renamed;
  };
  // The two folder cases use ids. For the collection tree a bare name would no longer do, as two
  // folders are now called Delivery.
  const Case cases[] = {
      {DeleteTarget::Tag, {"tag:A"}, R"x([{"from":"A1","to":"A1 (1)"}])x"},
      {DeleteTarget::Tag, {"tag:A/A1"}, R"x([{"from":"a1","to":"a1 (1)"}])x"},
      {DeleteTarget::Tag, {"tag:A", "tag:A/A1"}, R"x([{"from":"a1","to":"a1 (2)"}])x"},
      {DeleteTarget::Folder, {"colfolder:#1"}, R"x([{"from":"Sub","to":"Sub (1)"}])x"},
      {DeleteTarget::Folder, {"libfolder:#1"}, R"x([{"from":"loops","to":"loops (1)"}])x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refs.front() + (c.refs.size() > 1 ? " and more" : ""));
    // Each case ends with an undo back to its own snapshot, so the next one starts from the same
    // rows and the numbers do not build up.
    const std::string before = everything();
    auto preview = delete_nodes_cmd(db(), c.target, c.refs, true);
    ASSERT_TRUE(preview) << preview.error().message;
    EXPECT_EQ(preview->reply["renamed"].dump(), c.renamed);
    EXPECT_EQ(everything(), before) << "the dry run left nothing behind";
    auto done = apply(delete_nodes_cmd(db(), c.target, c.refs, false));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->reply["renamed"].dump(), c.renamed);
    ASSERT_TRUE(undo());
    EXPECT_EQ(everything(), before);
  }
}

// The top-level UCS is the UCS tree itself: a child named so that a deletion
// brings to the top level takes a number, in the dry run as in the change.
TEST_F(TreeVerbs, AChildNamedUcsMovedUpToTheTopLevelTakesANumber) {
  // The test adds no top-level tag called UCS, yet the lifted child must still be numbered as if
  // one stood there.
  core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
                  "(4, 'Par', NULL, 2, 0, 't4'), (5, 'ucs', 4, 0, 0, 't5')");
  const std::string before = everything();
  const std::string renamed = R"x([{"from":"ucs","to":"ucs (1)"}])x";
  auto preview = delete_nodes_cmd(db(), DeleteTarget::Tag, {"tag:Par"}, true);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->reply["renamed"].dump(), renamed);
  auto done = apply(delete_nodes_cmd(db(), DeleteTarget::Tag, {"tag:Par"}, false));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->reply["renamed"].dump(), renamed);
  // Reads the stored row as well as the reply. The uuid finds the tag whatever its name, and the
  // NULL parent shows that it reached the top level.
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT name FROM tags WHERE uuid = 't5' AND parent_id IS NULL"), "ucs (1)\n");
  ASSERT_TRUE(undo());
  EXPECT_EQ(everything(), before);
}

TEST_F(TreeVerbs, DeletionRefusalsNameTheKind) {
  auto library = delete_nodes_cmd(db(), DeleteTarget::Folder, {"library:Lib1"}, false);
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error().message, "library:Lib1: a library cannot be deleted from the command line");
  struct Refusal {
    DeleteTarget target;
    std::vector<std::string> refs;
    const char* code;
    const char* message;
  };
  const Refusal refusals[] = {
      {DeleteTarget::Tag, {}, "badArgs", "give the tags to delete (tag:<path> or tag:#<id>)"},
      {DeleteTarget::Tag, {"collection:Coll"}, "wrongKind", "delete tag takes tags (tag:<path> or tag:#<id>), got a collection reference"},
      {DeleteTarget::Folder, {}, "badArgs", "give the folders to delete (colfolder:<name> or libfolder:<name>)"},
      {DeleteTarget::Folder, {"tag:A"}, "wrongKind",
       "delete folder takes a folder (colfolder:\u2026 in the collection tree, libfolder:\u2026 in the library tree), got a tag "
       "reference"},
      {DeleteTarget::Collection, {}, "badArgs", "give the collections to delete (collection:<name> or collection:#<id>)"},
      {DeleteTarget::Collection, {"colfolder:Delivery"}, "wrongKind",
       "delete collection takes collections (collection:\u2026), got a colfolder reference"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.message);
    expect_refusal(delete_nodes_cmd(db(), r.target, r.refs, false), r.code, r.message, std::nullopt);
  }
  auto unlocked = delete_nodes_cmd(db(), DeleteTarget::Collection, {"collection:Coll"}, true);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(unlocked->reply["deleted"][0]["locked"], false);
  // A lock does not stop the deletion: the preview merely reports it, so that the caller can warn.
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
  auto locked = delete_nodes_cmd(db(), DeleteTarget::Collection, {"collection:Coll"}, true);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->reply["deleted"][0]["locked"], true);
  const std::string before = everything();
  // Two collections in one command, one of them locked, are still one undo step. The snapshot
  // before it has the lock, the query and the members, so all of these must come back.
  ASSERT_TRUE(apply(delete_nodes_cmd(db(), DeleteTarget::Collection, {"collection:Coll", "collection:Smart"}, false)));
  ASSERT_TRUE(undo());
  EXPECT_EQ(everything(), before);
}

TEST_F(TreeVerbs, ReferencesOfEveryFormAndTheirRefusals) {
  struct Case {
    const char* ref;
    const char* code;
    const char* message;
  };
  // An id must be plain digits, above zero and within range: 99999999999 is more than 32 bits hold
  // (4294967295), so it is malformed, while 77 is well formed and merely not found. The prefix
  // must be in lower case, although names are matched ignoring case.
  const Case cases[] = {
      {"tag:#0", "badArgs", "tag:#<id> must be a positive integer: tag:#0"},
      {"tag:#+3", "badArgs", "tag:#<id> must be a positive integer: tag:#+3"},
      {"tag:#99999999999", "badArgs", "tag:#<id> must be a positive integer: tag:#99999999999"},
      {"tag:#77", "notFound", "no tag has the id 77: it no longer exists, or never did"},
      {"tag:A/Nope", "notFound", "no tag at: tag:A/Nope"},
      {"home:", "badArgs", "home: is the app's search scope, not an item of the tree"},
      {"result:abc", "badArgs", "result:abc is a set of sounds, not an item of the tree"},
      {"TAG:#1", "badArgs", "expected a reference like collection:<name>, got: TAG:#1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto got = resolve_tree_ref(db(), c.ref);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
  }
  // Spaces around a reference are dropped, and the path is built from the parents even when the
  // tag was named by its id.
  auto child = resolve_tree_ref(db(), " tag:#3 ");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->path, "A/A1");
  // The row still exists, but a tag without a uuid cannot be referred to and is answered as not
  // found.
  core_exec(db(), "UPDATE tags SET uuid = NULL WHERE id = 2");
  EXPECT_EQ(resolve_tree_ref(db(), "tag:#2").error().code, "notFound");
  EXPECT_EQ(resolve_tree_ref(db(), "scratch:")->kind, RefKind::Scratch);
  // Now there are two folders, Sub (id 2) inside Delivery and sub (id 9) at the top. A bare name
  // searches every level, so SUB, which is neither spelling exactly, fits both and is ambiguous.
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                  "(9, 'f9', 'sub', NULL, 5, 0)");
  auto two = resolve_tree_ref(db(), "colfolder:SUB");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().code, "ambiguous");
  EXPECT_EQ(two.error().details->at("candidates").size(), 2u);
  // A name written exactly finds its own node before names equal ignoring case.
  auto exact = resolve_tree_ref(db(), "colfolder:sub");
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->id, 9u);
  auto nested = resolve_tree_ref(db(), "colfolder:Delivery/SUB");
  ASSERT_TRUE(nested) << "the enclosing folder tells the two apart";
  EXPECT_EQ(nested->id, 2u);
}

}  // namespace
}  // namespace orvane::cli::tree
