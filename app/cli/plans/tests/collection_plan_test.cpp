// Collection plans on a real catalogue: the selects read once at the start,
// the sources copied at their op's turn, one undo step, and refusals that
// change nothing (a merge that would not fit deletes no source).
#include <gtest/gtest.h>

#include <deque>

#include "cli_plans/plan_run.h"
#include "cli_tree/member_sort.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/startup_recovery.h"
#include "domain_mutation/undo_redo.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mutation_fixture.h"

namespace orvane::cli::plans {
namespace {

namespace fs = std::filesystem;
namespace mut = domain::mutation;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;

// Runs collection plans against the catalogue of MutationTest, with the search replaced by
// prepared answers. Coll is list 10 and Src is list 20; both hold sound 1:3, so a transfer or
// merge between them meets a duplicate.
class CollectionPlans : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    // The base sets up the catalogue first; the inserts below add to it, including a member for
    // list 10, which is not created here.
    MutationTest::SetUp();
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (20, 'c20', 'collection', 'Src', 0, 0)");
    // By position Src reads 2:2 and then 1:3, the order members() returns.
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                    "VALUES (10, 1, 3, 1024, 0), (20, 2, 2, 1024, 0), (20, 1, 3, 2048, 0)");
  }
  // The selects of the plan, answered in the order they are asked.
  std::deque<queries::SoundKeys> answers;
  // Counts calls of the evaluator, which shows whether a select was read more than once.
  std::size_t evaluations = 0;
  // Builds a fresh PlanStates at each call. The evaluator captures this, so its answers and
  // counter are shared between the trial and the apply, while sort_members is read at the call and
  // has to be set before run().
  PlanStates states() {
    PlanStates s{&db(), &index, &history, data_dir() / "tmp", {}, {}, {}, {}};
    s.evaluate = {[this](std::string_view key, const queries::SoundQuery&) -> Result<tree::ResolvedConditions, CmdError> {
                    EXPECT_TRUE(key == "select" || key == "keep") << key;  // keep_matching's is a keep
                    ++evaluations;
                    tree::ResolvedConditions out;
                    // With no answer left, the select matches no sounds instead of failing.
                    if (!answers.empty()) {
                      out.keys = answers.front();
                      answers.pop_front();
                    }
                    return out;
                  },
                  false, sort_members};
    return s;
  }
  // Sorting by a key reads this; none unless a test builds an index.
  tree::MemberSorter sort_members;
  // Takes the plan through reading, trial and apply, and returns the first error of the three. The
  // trial's plan is moved into the apply, so it can be applied once.
  Result<AppliedPlan, CmdError> run(const std::string& text) {
    auto ops = read_plan_input(PlanKind::Collections, text);
    ORVANE_TRY(ops);
    auto plan = plan_sandbox_run(states(), PlanKind::Collections, *ops, false);
    ORVANE_TRY(plan);
    return apply_plan(states(), std::move(*plan));
  }
  // One library:file line per member in list order, such as "2:2\n1:3\n" for Src as set up. Ties
  // in position fall back to added_at and then to the file id, which keeps the text stable.
  std::string members(const std::string& name) {
    return mut::testing::core_rows(db(), "SELECT i.library_id || ':' || i.file_id FROM list_items i JOIN lists l ON l.id = i.list_id "
                                         "WHERE l.name = '" + name + "' ORDER BY i.position, i.added_at, i.file_id");
  }
  std::string tree() { return tree_of(db()); }
  // Takes the database as a parameter so that a copied data folder can be compared with the live
  // one. It covers lists, their folders and their members with added_at, but not positions; the
  // order of members is shown by members().
  static std::string tree_of(infra::database::Db& db) {
    return mut::testing::core_rows(db, "SELECT uuid || ':' || name || '@' || COALESCE(parent_folder_id, 0) FROM lists ORDER BY uuid") +
           mut::testing::core_rows(db, "SELECT uuid || ':' || name FROM list_folders ORDER BY uuid") +
           mut::testing::core_rows(db, "SELECT list_id || ':' || library_id || ':' || file_id || '/' || added_at FROM list_items ORDER BY 1");
  }
  // Counts what is left in the folder for working copies. If that folder does not exist, the
  // iterator sets ec, the loop does not start and the count is 0.
  std::size_t copies_left() {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir() / "tmp", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
};

TEST_F(CollectionPlans, SelectsAreReadAtTheStartAndSourcesAtTheirTurn) {
  const std::string before = tree();
  // Handed out in op order: 1:1 and 1:2 to op 2, 1:3 and 2:1 to op 3, and 1:1 to op 5. The other
  // ops have no select.
  answers = {{{1, 1}, {1, 2}}, {{1, 3}, {2, 1}}, {{1, 1}}};
  auto done = run(R"({"ops":[
      {"op":"create_folder","name":"Ep"},
      {"op":"create_collection","name":"Rain","parent":{"$ref":1},"select":{"q":"rain"}},
      {"op":"add_matching","target":"collection:Coll","select":{"q":"door"}},
      {"op":"transfer","source":{"$ref":2},"target":"collection:Coll"},
      {"op":"remove_matching","target":"collection:Coll","select":{"q":"rain_1"}},
      {"op":"rename","target":"collection:Src","name":"Source"}]})");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(evaluations, 3u) << "each select once, before any op ran";
  EXPECT_EQ(members("Rain"), "1:1\n1:2\n");
  // Coll had 1:3; the add brought 2:1 (1:3 is a member already), the
  // transfer Rain's two sounds, then the remove took 1:1 out again.
  EXPECT_EQ(members("Coll"), "1:3\n2:1\n1:2\n");
  // The rename leaves the members alone, and the transfer in op 4 read from Rain, not from this
  // collection.
  EXPECT_EQ(members("Source"), "2:2\n1:3\n");
  ASSERT_TRUE(done->reply["ops"][1]["id"].is_number()) << done->reply.dump();
  EXPECT_EQ(copies_left(), 0u);

  // A single undo has to bring back the text taken before the run, which it could not do if the
  // ops had been recorded as separate steps.
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(tree(), before) << "the whole plan was one undo step";
}

TEST_F(CollectionPlans, SortItemsOrdersTheMembersTheEarlierOpsLeft) {
  // Gives the two sounds different lengths, 500 ms for 1:3 and 900 ms for 2:2, so that sorting
  // downwards must reverse the order the transfer leaves.
  lib_exec(db(), lib_uuid(1), "UPDATE files SET duration_ms = 500 WHERE id = 3");
  lib_exec(db(), lib_uuid(2), "UPDATE files SET duration_ms = 900 WHERE id = 2");
  // Built after the durations are written, because the sorter takes its keys from this index and
  // not from the database.
  auto live = domain::search::testing::DbIndexFeeder(db()).build();
  sort_members = tree::index_member_sorter(*live);
  const std::string before = tree();
  // The transfer appends 2:2 after 1:3; the sort at its turn sees both.
  auto done = run(R"({"ops":[
      {"op":"transfer","source":"collection:Src","target":"collection:Coll"},
      {"op":"sort_items","target":"collection:Coll","by":"duration","order":"desc"}]})");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(members("Coll"), "2:2\n1:3\n");
  // Src also holds 1:3, but Coll has it already, so the transfer adds just 2:2 and the sort sees
  // two members.
  EXPECT_EQ(done->reply["ops"][1]["items_sorted"], 2) << done->reply.dump();

  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(tree(), before) << "the transfer and the sort were one undo step";
}

// All cases run on one catalogue, so a plan that changed something would also spoil the cases
// after it; that is why the tree is compared inside the loop.
TEST_F(CollectionPlans, RefusedPlansChangeNothing) {
  struct Case {
    const char* what;
    const char* plan;
    const char* code;
    const char* message;
  };
  // Some inputs are chosen for how they are matched. collection:#20 is Src by its id, so repeats
  // are found by what a reference resolves to and not by its text. SRC clashes with Src although
  // the case differs and it would go into another folder.
  const std::vector<Case> cases = {
      {"a merge naming one source twice",
       R"({"ops":[{"op":"merge","target":"collection:Coll","sources":["collection:Src","collection:#20"]}]})", "badArgs",
       "op 1 (merge): \"sources\" names collection:#20 twice"},
      {"a merge into one of its sources",
       R"({"ops":[{"op":"merge","target":"collection:Coll","sources":["collection:Coll"]}]})", "badArgs",
       "op 1 (merge): \"sources\" includes the \"target\" collection"},
      {"keep_matching on scratch:", R"({"ops":[{"op":"keep_matching","target":"scratch:","select":{"q":"x"}}]})", "badArgs",
       "op 1 (keep_matching): \"target\": scratch: takes only sort_items and remove_matching in a plan "
       "(as update collection scratch: --sort-items / --remove)"},
      {"a folder as the source of a transfer",
       R"({"ops":[{"op":"create_folder","name":"F"},{"op":"transfer","source":{"$ref":1},"target":"collection:Coll"}]})",
       "wrongKind", "op 2 (transfer): \"source\" takes a collection (collection:\u2026), got a colfolder reference"},
      {"a transfer from a collection into itself",
       R"({"ops":[{"op":"transfer","source":"collection:Coll","target":"collection:Coll"}]})", "badArgs",
       "op 1 (transfer): \"source\" and \"target\" are the same collection"},
      {"a sort in an order that is neither way",
       R"({"ops":[{"op":"sort_items","target":"collection:Coll","by":"name","order":"up"}]})", "badArgs",
       "op 1 (sort_items): \"order\" takes asc or desc, got: up"},
      {"sorting the children of a collection",
       R"({"ops":[{"op":"sort_children","target":"collection:Coll"}]})", "wrongKind",
       "op 1 (sort_children): \"target\" takes a collection folder (colfolder:\u2026), got a collection reference"},
      {"adding sounds to a folder",
       R"({"ops":[{"op":"create_folder","name":"F"},{"op":"add_matching","target":{"$ref":1},"select":{"q":"x"}}]})",
       "wrongKind", "op 2 (add_matching): \"target\" takes a collection (collection:\u2026), got a colfolder reference"},
      {"a name taken by a collection in another folder",
       R"({"ops":[{"op":"create_folder","name":"F"},{"op":"create_collection","name":"SRC","parent":{"$ref":1}}]})",
       "nameTaken", "op 2 (create_collection): a collection named \"SRC\" already exists"},
  };
  const std::string before = tree();
  for (const auto& c : cases) {
    auto done = run(c.plan);
    // Stops the test at the first plan that is accepted, since there is then no error to read;
    // what names the case.
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().code, c.code) << c.what;
    EXPECT_EQ(done.error().message, c.message) << c.what;
    EXPECT_EQ(tree(), before) << c.what;
    // A refused plan must also remove its working copy.
    EXPECT_EQ(copies_left(), 0u) << c.what;
  }
}

TEST_F(CollectionPlans, AMergeThatWouldNotFitDeletesNoSource) {
  // Adds 19999 rows to the one member Coll has, which makes 20000. The merge would still bring 2:2
  // and is refused. The rows use library 9 so that they can be deleted later without touching 1:3.
  core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                  "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                  "SELECT 10, 9, i, 4096 + i * 1024, 0 FROM n");
  const std::string before = tree();
  auto done = run(R"({"ops":[{"op":"merge","target":"collection:Coll","sources":["collection:Src"],"delete_sources":true}]})");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, "tooMany");
  // Src must still be there, although the plan asks for its deletion.
  EXPECT_EQ(tree(), before) << "neither the members nor the source changed";

  // With room for both, the sources go after their sounds were added.
  core_exec(db(), "DELETE FROM list_items WHERE list_id = 10 AND library_id = 9");
  auto merged = run(R"({"ops":[{"op":"merge","target":"collection:Coll","sources":["collection:Src"],"delete_sources":true}]})");
  ASSERT_TRUE(merged) << merged.error().message;
  // 1:3 was in both collections and appears once; 2:2 is appended after it.
  EXPECT_EQ(members("Coll"), "1:3\n2:2\n");
  // An empty text means that the row of Src is gone.
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT name FROM lists WHERE id = 20"), "");
}

// The data folder as a kill at the hook would leave it on disk: the hook runs
// between two journal writes, when no transaction is open, so the copied
// files are whole. The plan goes on against the originals.
struct CrashImage {
  // The live data folder and the place where its copy goes.
  fs::path from, to;
  // Counts the matching journal writes seen so far; the copy is made when it reaches take_at_put.
  int puts_seen = 0;
  int take_at_put = 0;
  // Set after the copy is complete, so that the test can tell a finished image from a hook that
  // never got that far.
  bool taken = false;
};
// The hook is a plain function pointer and cannot carry state of its own, so it finds its image
// here. Null means that nothing is to be copied.
CrashImage* g_image = nullptr;

void take_image_at_put(std::string_view what) {
  // The order of the tests matters: the counter goes up only for inserts made while an image is
  // set. With take_at_put = 2 the first insert counts 1 and returns, the second makes the copy,
  // and a third counts 3 and returns, so the copy is made once.
  if (!g_image || what != "INSERT INTO" || ++g_image->puts_seen != g_image->take_at_put) return;
  fs::copy(g_image->from, g_image->to, fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(g_image->to))
    if (entry.path().string().ends_with("-shm")) fs::remove(entry.path());  // rebuilt on open
  g_image->taken = true;
}

TEST_F(CollectionPlans, AKillAfterTheFirstStepIsTakenBackWholeAtTheNextStart) {
  answers = {{{1, 1}, {2, 1}}};
  const std::string before = tree();
  auto ops = read_plan_input(PlanKind::Collections, R"({"ops":[
      {"op":"add_matching","target":"collection:Coll","select":{"q":"door"}},
      {"op":"rename","target":"collection:Src","name":"Source"},
      {"op":"create_folder","name":"Ep"}]})");
  ASSERT_TRUE(ops) << ops.error().message;
  // Planned before the hook is installed, so that the count covers the apply alone.
  auto plan = plan_sandbox_run(states(), PlanKind::Collections, *ops, false);
  ASSERT_TRUE(plan) << plan.error().message;

  // Takes the image at the second insert, when the first step has been written and the second has
  // not.
  CrashImage image{data_dir(), tmp.path() / "killed", 0, 2, false};
  g_image = &image;
  mut::set_journal_write_observer_for_tests(&take_image_at_put);
  auto done = apply_plan(states(), std::move(*plan));
  // Hook and pointer are cleared before any ASSERT can leave the test, because image is a local
  // and later tests would otherwise write through a dead pointer.
  mut::set_journal_write_observer_for_tests(nullptr);
  g_image = nullptr;
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_TRUE(image.taken) << "the second step never journalled its record";
  // The live run was not interrupted and did change the tree, so the comparison below is not
  // between two unchanged catalogues.
  ASSERT_NE(tree(), before);

  // The next start, on what the kill left.
  auto killed = infra::database::testing::open_test_db(image.to);
  // Shows that the image really holds a half-done plan; without this, recovery could pass by
  // having nothing to do.
  ASSERT_NE(tree_of(killed), before) << "the first step had been written";
  mut::recover_journal_at_startup(killed);
  EXPECT_EQ(tree_of(killed), before);
  // The journal must be empty too, or the next start would try to recover again.
  EXPECT_EQ(mut::testing::journal_state_of(killed), "none");
  // Nothing of the plan is left to undo after the restart.
  search_index::SearchIndexState fresh_index;
  // The undo history lived in the memory of the killed process, so the restart begins with an
  // empty one.
  mut::UndoHistory fresh_history;
  mut::UndoRedoContext context{killed, fresh_index, fresh_history};
  EXPECT_FALSE(mut::undo_redo(context, mut::UndoDirection::Undo));
  // The refused undo must not have touched the recovered tree either.
  EXPECT_EQ(tree_of(killed), before);
}

}  // namespace
}  // namespace orvane::cli::plans
