// Renaming a tree node through the one rename of every face: what each
// journalling option leaves in the catalogue, the live index, the journal
// and the undo step, and that a failure leaves all of them as they were.
#include "domain_mutation/node_rename.h"

#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "search_index/tag_tree_access.h"
#include "test_support/log_capture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;

// The name goes into the trace, so that a failure inside the nested loops tells which option was
// running.
struct Mode {
  const char* name;
  ChangeJournal mode;
};
// Holds the options that rename_node is called with directly. A numbered step runs inside
// run_tree_change and is covered by the clash test through kEveryMode.
const std::vector<Mode> kModes = {{"window (nothing journalled)", ChangeJournal::None},
                                  {"own change", ChangeJournal::OwnChange}};
const std::vector<Mode> kEveryMode = {{"window (nothing journalled)", ChangeJournal::None},
                                      {"own change", ChangeJournal::OwnChange},
                                      {"numbered step of a tree change", ChangeJournal::Step}};

// A rename that must fail: with refuse_writes the catalogue itself is made to reject the update,
// otherwise the request alone is the cause. The stage tells at which point the rename has to give
// up.
struct Failure {
  const char* what;
  NodeRenameRequest request;
  bool refuse_writes;
  NodeRenameStage stage;
};

// A fresh catalogue per case: tags A (t1, with A1) and B (t2).
class NodeRenameCase : public testing::MutationTest {
 public:
  explicit NodeRenameCase(ChangeJournal mode) : mode_(mode) {}
  void SetUp() override {
    MutationTest::SetUp();
    ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  }
  // GoogleTest declares TestBody as pure virtual, so it needs a body before this class can be
  // constructed by hand. The checks are called as ordinary methods instead.
  void TestBody() override {}
  using testing::MutationTest::db;
  using testing::MutationTest::index;
  using testing::MutationTest::TearDown;

  // The path of A1 is built from its parent's name, so renaming A must turn "A/A1" into "Alpha/A1"
  // as well; checking A alone would miss a stale child.
  void expect_renamed() {
    auto renamed = rename_node(db(), &index, {"tag", 1, "t1", "A", "Alpha"}, journalling());
    ASSERT_TRUE(renamed) << renamed.error().reason;
    // The record is returned under both options. Without journalling it is merely handed to the
    // caller, and neither the journal nor the history receives it.
    ASSERT_TRUE(renamed->record);
    EXPECT_EQ(renamed->record->old_name, "A");
    EXPECT_EQ(names(), "1=Alpha\n2=B\n3=A1\n");
    EXPECT_EQ(paths(), "Alpha;Alpha/A1;");
    if (mode_ == ChangeJournal::None) {
      EXPECT_EQ(undo_step(), "none");
      EXPECT_EQ(journal_state(), "none");
      return;
    }
    EXPECT_NE(undo_step().find(R"("new_name":"Alpha")"), std::string::npos) << undo_step();
    // Undo goes through the same history that journalling() gave to the rename, and has to bring
    // back the catalogue and the indexed paths together.
    UndoRedoContext u{db(), index, history};
    ASSERT_TRUE(undo_redo(u, UndoDirection::Undo));
    EXPECT_EQ(names(), "1=A\n2=B\n3=A1\n");
    EXPECT_EQ(paths(), "A;A/A1;");
  }

  void expect_nothing_changed(const Failure& c) {
    // Installed after SetUp, so the seeding is not affected and the rename is the first to meet
    // the refusal.
    if (c.refuse_writes) fail_core("no_rename", "UPDATE", "tags");
    auto renamed = rename_node(db(), &index, c.request, journalling());
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().stage, c.stage) << renamed.error().reason;
    EXPECT_EQ(names(), "1=A\n2=B\n3=A1\n");
    EXPECT_EQ(paths(), "A;A/A1;");
    EXPECT_EQ(journal_state(), "none");
    EXPECT_EQ(undo_step(), "none");
  }

  using testing::MutationTest::journal_state;
  using testing::MutationTest::history;

  // A numbered step would also get none() here, but the clash test does not call this for it: that
  // option goes through run_tree_change, which is given the history directly.
  Journalling journalling() {
    return mode_ == ChangeJournal::OwnChange ? Journalling::own_change(history)
                                             : Journalling::none();
  }
  std::string names() {
    return testing::core_rows(db(), "SELECT id || '=' || name FROM tags ORDER BY id");
  }
  // The indexed paths of tag A and its child A1.
  std::string paths() {
    // Gives "A;A/A1;" for the seeded tree, with "-" in place of a tag the index does not have.
    auto access = index.read();
    if (!access) return "unreadable";
    auto read = search_index::read_tag_tree(*access, [](const search_index::TagIndex& tags) {
      std::string out;
      for (std::uint32_t id : {1u, 3u})
        out += (tags.node(id) ? tags.node(id)->path : std::string("-")) + ";";
      return out;
    });
    return read ? *read : "unreadable";
  }
  // "none" means that no undo step exists. Otherwise the records' JSON is joined, with "?" for a
  // record that cannot be written as text.
  std::string undo_step() {
    auto step = history.current();
    if (!step.exists) return "none";
    std::string out;
    for (const auto& r : step.records) out += op_record_to_json(r).value_or("?");
    return out;
  }
  void tag_without_uuid(std::uint32_t id) {
    core_exec(db(), "UPDATE tags SET uuid = NULL WHERE id = " + std::to_string(id));
  }

 private:
  ChangeJournal mode_;
};

// Drives the fixture by hand, since GoogleTest does not run this object: one test can then loop
// over options and cases with a new catalogue for each. A fatal assertion in the body returns from
// the lambda alone, so TearDown still runs.
template <typename F>
void on_fresh_catalogue(ChangeJournal mode, F&& body) {
  NodeRenameCase f(mode);
  f.SetUp();
  body(f);
  f.TearDown();
}

TEST(NodeRename, EachOptionWritesTheNameAndTheIndexFollows) {
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.name);
    on_fresh_catalogue(m.mode, [](NodeRenameCase& f) { f.expect_renamed(); });
  }
}

TEST(NodeRename, AFailedRenameLeavesEverythingAsItWas) {
  // The first two show that id, uuid and old name must agree with the row: "Old" is not the stored
  // "A", and t2 is not the uuid of tag 1. Both count as Gone, not as a failed write. The last two
  // show that "B" and "b" are the same name among siblings.
  const std::vector<Failure> cases = {
      // Another writer renamed the node after the caller read it: its name wins.
      {"renamed meanwhile", {"tag", 1, "t1", "Old", "Alpha"}, false, NodeRenameStage::Gone},
      {"another node's uuid", {"tag", 1, "t2", "A", "Alpha"}, false, NodeRenameStage::Gone},
      {"the catalogue refuses", {"tag", 1, "t1", "A", "Alpha"}, true, NodeRenameStage::Write},
      {"a sibling's name", {"tag", 1, "t1", "A", "B"}, false, NodeRenameStage::Clash},
      {"a sibling's name in another case", {"tag", 1, "t1", "A", "b"}, false, NodeRenameStage::Clash},
  };
  for (const Mode& m : kModes) {
    for (const Failure& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      on_fresh_catalogue(m.mode, [&](NodeRenameCase& f) { f.expect_nothing_changed(c); });
    }
  }
}

// The caller has checked the name (as every face does) and read the node;
// then another writer gives some node the wanted name, and only then is the
// rename run. Where names are unique the rename refuses under the lock it
// writes under; a node of the same name elsewhere is no clash.
struct ClashCase {
  // The meanwhile statement is run after the request is fixed, and name_sql reads the result from
  // the table that belongs to the node's kind.
  const char* what;
  const char* setup;      // the node to rename (and its parents)
  NodeRenameRequest request;
  const char* meanwhile;  // the other writer's change
  const char* name_sql;   // the renamed node's name now
  std::optional<std::uint32_t> clashing_id;  // none: the rename is made
};

// Folder "Loops" (31) in folder "P" (30).
constexpr const char* kLoopsInP =
    "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (30, 'f30', 'P', 0);"
    "INSERT INTO list_folders (id, uuid, name, parent_folder_id, created_at) VALUES (31, 'f31', 'Loops', 30, 0)";

// The first pair, ÉTÉx and étéX, differs in every letter yet folds to one name; folding ASCII
// alone would let both in. The other cases pair a clash with a near miss where the scope has an
// edge: a sibling tag or folder clashes while one under another parent does not, and a collection
// clashes across folders while a pin does not.
const std::vector<ClashCase> kClashCases = {
    {"a tag's sibling, another Unicode case", "",
     {"tag", 1, "t1", "A", "\xC3\x89T\xC3\x89x"},
     "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) "
     "VALUES (20, '\xC3\xA9t\xC3\xA9X', NULL, 5, 0, 't20')",
     "SELECT name FROM tags WHERE id = 1", 20},
    {"a tag of that name under another parent", "",
     {"tag", 2, "t2", "B", "Gamma"},
     "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES (20, 'gamma', 1, 5, 0, 't20')",
     "SELECT name FROM tags WHERE id = 2", std::nullopt},
    {"a collection in a folder (names are unique program-wide)",
     "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (30, 'f30', 'F', 0)",
     {"collection", 10, "c10", "Coll", "Drums"},
     "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, created_at, updated_at) "
     "VALUES (12, 'c12', 'smart', 'DRUMS', 'q', 30, 0, 0)",
     "SELECT name FROM lists WHERE id = 10", 12},
    {"a pin of that name", "",
     {"collection", 10, "c10", "Coll", "Drums"},
     "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (12, 'p12', 'pin', 'Drums', 0, 0)",
     "SELECT name FROM lists WHERE id = 10", std::nullopt},
    {"a collection folder's sibling",
     kLoopsInP, {"collection_folder", 31, "f31", "Loops", "Drums"},
     "INSERT INTO list_folders (id, uuid, name, parent_folder_id, created_at) VALUES (32, 'f32', 'drums', 30, 0)",
     "SELECT name FROM list_folders WHERE id = 31", 32},
    {"a collection folder of that name at the root",
     kLoopsInP, {"collection_folder", 31, "f31", "Loops", "Drums"},
     "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (32, 'f32', 'drums', 0)",
     "SELECT name FROM list_folders WHERE id = 31", std::nullopt},
    {"an organizing folder's sibling",
     "INSERT INTO organizing_folders (id, uuid, name, sort_order, created_at) VALUES (40, 'o40', 'Sfx', 0, 0)",
     {"organizing_folder", 40, "o40", "Sfx", "Foley"},
     "INSERT INTO organizing_folders (id, uuid, name, sort_order, created_at) VALUES (41, 'o41', 'FOLEY', 1, 0)",
     "SELECT name FROM organizing_folders WHERE id = 40", 41},
    {"another library (names are unique program-wide)", "",
     {"library", 1, infra::database::testing::lib_uuid(1), "Lib1", "Field"},
     "UPDATE libraries SET display_name = 'field' WHERE id = 2",
     "SELECT display_name FROM libraries WHERE id = 1", 2},
};

TEST(NodeRename, ANameTakenAfterTheCallersCheckIsRefusedUnderTheWritersLock) {
  for (const Mode& m : kEveryMode) {
    for (const ClashCase& c : kClashCases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      on_fresh_catalogue(m.mode, [&](NodeRenameCase& f) {
        // An empty setup string means there is nothing to prepare; the test looks at its first
        // character.
        if (*c.setup) core_exec(f.db(), c.setup);
        // Read after the setup but before the other writer, so it is the state the index has to
        // keep.
        const std::string before = f.paths();
        std::optional<NodeRenameStage> refused;
        std::optional<std::uint32_t> clashing;
        if (m.mode == ChangeJournal::Step) {
          // The other writer runs between the face's own check and the step.
          TreeStep rename = node_rename_step(f.db(), c.request.kind, c.request.uuid, c.request.new_name);
          std::vector<TreeStep> steps;
          // Wraps the real step so that the other writer's change lands just before it runs. The
          // references to the fixture and the case stay valid because run_tree_change finishes
          // inside this lambda.
          steps.push_back([&, rename = std::move(rename)](JournalSession& session,
                                                          std::uint32_t seq) -> Result<OpRecord, StepFailure> {
            core_exec(f.db(), c.meanwhile);
            return rename(session, seq);
          });
          auto ran = run_tree_change(TreeChangeState{f.db(), f.index, f.history}, std::move(steps), true);
          if (!ran) {
            // A failed tree change is not checked by rename stage here, so it is recorded as a
            // clash and the message is compared to prove that this was the cause.
            refused = NodeRenameStage::Clash;
            EXPECT_EQ(ran.error().failure->message,
                      "the name \"" + c.request.new_name + "\" was taken meanwhile");
          }
        } else {
          core_exec(f.db(), c.meanwhile);
          auto renamed = rename_node(f.db(), &f.index, c.request, f.journalling());
          if (!renamed) {
            refused = renamed.error().stage;
            clashing = renamed.error().clashing_id;
          }
          // Only the direct call reports which node holds the name, so the id is compared in this
          // branch and not for the step.
          if (c.clashing_id) {
            EXPECT_EQ(clashing, c.clashing_id);
          }
        }
        const std::string name = testing::core_rows(f.db(), c.name_sql);
        // No clash expected: the node must bear the new name, although another node has it
        // elsewhere. The return leaves this case's lambda, not the loops.
        if (!c.clashing_id) {
          EXPECT_FALSE(refused);
          EXPECT_EQ(name, c.request.new_name + "\n");
          return;
        }
        EXPECT_EQ(refused, NodeRenameStage::Clash);
        EXPECT_EQ(name, c.request.old_name + "\n");
        EXPECT_EQ(f.paths(), before) << "the index keeps the old names";
        // Holds for the numbered step too: a tree change whose step was refused leaves neither a
        // journal entry nor an undo step.
        EXPECT_EQ(f.journal_state(), "none");
        EXPECT_EQ(f.undo_step(), "none");
      });
    }
  }
}

TEST(NodeRename, ATagWithoutUuidIsRenamedWhenNothingIsJournalled) {
  on_fresh_catalogue(ChangeJournal::None, [](NodeRenameCase& f) {
    // The row is then found by id and old name alone, with an empty uuid in the request.
    f.tag_without_uuid(2);
    auto renamed = rename_node(f.db(), &f.index, {"tag", 2, "", "B", "Beta"}, Journalling::none());
    ASSERT_TRUE(renamed) << renamed.error().reason;
    EXPECT_EQ(f.names(), "1=A\n2=Beta\n3=A1\n");
  });
}

// Renaming A to A is a success without a record. Even as an own change it sets no undo step, so
// the user is not offered an undo that would do nothing.
TEST(NodeRename, TheSameNameChangesNothing) {
  on_fresh_catalogue(ChangeJournal::OwnChange, [](NodeRenameCase& f) {
    auto renamed = rename_node(f.db(), &f.index, {"tag", 1, "t1", "A", "A"}, f.journalling());
    ASSERT_TRUE(renamed);
    EXPECT_FALSE(renamed->record);
    EXPECT_EQ(f.undo_step(), "none");
  });
}

// The live index refuses to follow: the window's rename and an own change
// alike are taken back at once by the one compensation of a rename, which
// reloads the tag definitions (and says so when even that cannot be done).
TEST(NodeRename, ARenameTheIndexCannotFollowIsTakenBackByTheCompensation) {
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.name);
    on_fresh_catalogue(m.mode, [](NodeRenameCase& f) {
      {
        // Poisoned after the definitions were loaded. The scope releases the lock, which
        // rename_node would otherwise meet while updating the same index.
        auto access = f.index.read();
        ASSERT_TRUE(access);
        auto tags = access->parts().tag_index.lock();
        ASSERT_TRUE(tags);
        tags->poison_for_tests();
      }
      orvane::testing::LogCapture log;
      auto renamed = rename_node(f.db(), &f.index, {"tag", 1, "t1", "A", "Alpha"}, f.journalling());
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error().stage, NodeRenameStage::Index);
      EXPECT_EQ(f.names(), "1=A\n2=B\n3=A1\n");
      // For an own change this means that the journal entry was withdrawn along with the name, so
      // nothing is left for a later repair to act on.
      EXPECT_EQ(f.journal_state(), "none");
      // The poisoned index makes the compensation's reload fail as well, hence the one warning.
      // The catalogue is put back all the same, as the names above show.
      EXPECT_EQ(log.count("orvane::domain::mutation::node: 変更系: 補償後のタグ定義の再読に失敗 (次回の再読で追従)"), 1u)
          << log.text();
    });
  }
}

}  // namespace
}  // namespace orvane::domain::mutation
