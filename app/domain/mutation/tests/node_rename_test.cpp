// Renaming a tree node through the one rename of every face: what each
// journalling option leaves in the catalogue, the live index, the journal
// and the undo step, and that a failure leaves all of them as they were.
#include "domain_mutation/node_rename.h"

#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;

struct Mode {
  const char* name;
  ChangeJournal mode;
};
const std::vector<Mode> kModes = {{"window (nothing journalled)", ChangeJournal::None},
                                  {"own change", ChangeJournal::OwnChange}};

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
  void TestBody() override {}
  using testing::MutationTest::db;
  using testing::MutationTest::index;
  using testing::MutationTest::TearDown;

  void expect_renamed() {
    auto renamed = rename_node(db(), &index, {"tag", 1, "t1", "A", "Alpha"}, journalling());
    ASSERT_TRUE(renamed) << renamed.error().reason;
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
    UndoRedoContext u{db(), index, history};
    ASSERT_TRUE(undo_redo(u, UndoDirection::Undo));
    EXPECT_EQ(names(), "1=A\n2=B\n3=A1\n");
    EXPECT_EQ(paths(), "A;A/A1;");
  }

  void expect_nothing_changed(const Failure& c) {
    if (c.refuse_writes) fail_core("no_rename", "UPDATE", "tags");
    auto renamed = rename_node(db(), &index, c.request, journalling());
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().stage, c.stage) << renamed.error().reason;
    EXPECT_EQ(names(), "1=A\n2=B\n3=A1\n");
    EXPECT_EQ(paths(), "A;A/A1;");
    EXPECT_EQ(journal_state(), "none");
    EXPECT_EQ(undo_step(), "none");
  }

  Journalling journalling() {
    return mode_ == ChangeJournal::OwnChange ? Journalling::own_change(history)
                                             : Journalling::none();
  }
  std::string names() {
    return testing::core_rows(db(), "SELECT id || '=' || name FROM tags ORDER BY id");
  }
  // The indexed paths of tag A and its child A1.
  std::string paths() {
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
  const std::vector<Failure> cases = {
      // Another writer renamed the node after the caller read it: its name wins.
      {"renamed meanwhile", {"tag", 1, "t1", "Old", "Alpha"}, false, NodeRenameStage::Gone},
      {"another node's uuid", {"tag", 1, "t2", "A", "Alpha"}, false, NodeRenameStage::Gone},
      {"the catalogue refuses", {"tag", 1, "t1", "A", "Alpha"}, true, NodeRenameStage::Write},
      {"a sibling's name", {"tag", 1, "t1", "A", "B"}, false, NodeRenameStage::Write},
  };
  for (const Mode& m : kModes) {
    for (const Failure& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      on_fresh_catalogue(m.mode, [&](NodeRenameCase& f) { f.expect_nothing_changed(c); });
    }
  }
}

TEST(NodeRename, ATagWithoutUuidIsRenamedWhenNothingIsJournalled) {
  on_fresh_catalogue(ChangeJournal::None, [](NodeRenameCase& f) {
    f.tag_without_uuid(2);
    auto renamed = rename_node(f.db(), &f.index, {"tag", 2, "", "B", "Beta"}, Journalling::none());
    ASSERT_TRUE(renamed) << renamed.error().reason;
    EXPECT_EQ(f.names(), "1=A\n2=Beta\n3=A1\n");
  });
}

TEST(NodeRename, TheSameNameChangesNothing) {
  on_fresh_catalogue(ChangeJournal::OwnChange, [](NodeRenameCase& f) {
    auto renamed = rename_node(f.db(), &f.index, {"tag", 1, "t1", "A", "A"}, f.journalling());
    ASSERT_TRUE(renamed);
    EXPECT_FALSE(renamed->record);
    EXPECT_EQ(f.undo_step(), "none");
  });
}

}  // namespace
}  // namespace orvane::domain::mutation
