// Tag plans on a real catalogue: the trial on the working copy, the one undo
// step of the apply, and that a refusal at any point changes nothing.
#include "cli_plans/plan_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/logging.h"
#include "cli_plans/plan_working_copy.h"
#include "cli_tree/tree_refs.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::cli::plans {
namespace {

namespace fs = std::filesystem;
namespace mut = domain::mutation;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;

// Drives tag, library and library set plans over the catalogue of MutationTest and compares the
// tree before and after as text.
class TagPlans : public mut::testing::MutationTest {
 protected:
  // The members left empty include the evaluator for selects, which the ops in these tests do not
  // use.
  PlanStates states() { return PlanStates{&db(), &index, &history, data_dir() / "tmp", {}, {}, {}, {}}; }
  // Stops after the trial, so that a test can change the live catalogue before it calls
  // apply_plan.
  Result<TreePlan, CmdError> trial(const std::string& text, bool dry_run = false) {
    auto ops = read_plan_input(PlanKind::Tags, text);
    ORVANE_TRY(ops);
    return plan_sandbox_run(states(), PlanKind::Tags, *ops, dry_run);
  }
  // A dry run goes through apply_plan as well; its reply and summary come from there.
  Result<AppliedPlan, CmdError> run(const std::string& text, bool dry_run = false) {
    auto plan = trial(text, dry_run);
    ORVANE_TRY(plan);
    return apply_plan(states(), std::move(*plan));
  }
  // Tags by uuid with parent uuid and place, and their attachments.
  std::string tags() {
    // Names tags and parents by uuid, so the text does not depend on row ids. The LEFT JOIN keeps
    // top-level tags, whose parent is shown as "-".
    std::string out = mut::testing::core_rows(
        db(), "SELECT t.uuid || ':' || t.name || '@' || COALESCE(p.uuid, '-') || '#' || t.sort_order FROM tags t "
              "LEFT JOIN tags p ON p.id = t.parent_id ORDER BY 1");
    // Attachments are stored per library, so both test libraries are read and their lines carry
    // the library's number.
    for (int lib : {1, 2})
      (void)infra::database::db::with_library(db(), lib_uuid(lib), [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
        auto stmt = c.prepare("SELECT f.file_id || ':' || t.uuid FROM lib.file_tags f JOIN tags t ON t.id = f.tag_id ORDER BY 1");
        while (*stmt->step()) out += "attached " + std::to_string(lib) + ":" + *stmt->get_text(0) + "\n";
        return {};
      });
    return out;
  }
  std::size_t copies_left() {
    std::size_t n = 0;
    // A missing folder sets ec, which ends the loop at once with a count of 0.
    std::error_code ec;
    for (fs::directory_iterator it(data_dir() / "tmp", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
  // Takes one step back and tells whether there was one to take.
  bool undo() {
    mut::UndoRedoContext context{db(), index, history};
    return static_cast<bool>(mut::undo_redo(context, mut::UndoDirection::Undo));
  }
};

TEST_F(TagPlans, APlanIsOneUndoStepAndReferencesAreReadOnceAtTheStart) {
  // Attachments in both libraries, so that the comparison after the undo covers files as well as
  // the tag tree.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (2, 3)");
  lib_exec(db(), lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1)");
  const std::string before = tags();
  // Op 3 renames B and op 4 still calls it tag:B, which works because references are resolved
  // before the first op runs. Deleting A leaves its child A1 to be moved up.
  const std::string plan = R"({"ops":[
      {"op":"create","name":"Delivery"},
      {"op":"create","name":"Approved","parent":{"$ref":1}},
      {"op":"rename","target":"tag:B","name":"Bee"},
      {"op":"move","target":"tag:B","parent":{"$ref":1},"position":1},
      {"op":"delete","target":"tag:A"},
      {"op":"sort_children","top":true}]})";

  auto dry = run(plan, true);
  ASSERT_TRUE(dry) << dry.error().message;
  EXPECT_EQ(dry->reply["dry_run"], true);
  ASSERT_EQ(dry->reply["ops"].size(), 6u);
  EXPECT_EQ(dry->reply["ops"][1]["path"], "Delivery/Approved");
  EXPECT_EQ(dry->reply["ops"][3]["op"], "move") << "op 4 names B by the name it had when the plan started";
  EXPECT_EQ(dry->reply["ops"][4]["children_moved_up"], 1);
  EXPECT_EQ(tags(), before) << "the trial wrote only its working copy";
  EXPECT_EQ(copies_left(), 0u);
  // The operations log names the plan's kind and what it changed.
  const std::string changed = dump_compact(dry->reply["changed"]);
  EXPECT_NE(changed, "0");
  EXPECT_EQ(dry->summary, "plan=tags ops=6 changed=" + changed);

  auto done = run(plan);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->changed);
  // rfind with position 0 tests for a prefix. The real run adds recorded_ops, whose value is left
  // open here.
  EXPECT_EQ(done->summary.rfind("plan=tags ops=6 changed=" + changed + " recorded_ops=", 0), 0u) << done->summary;
  ASSERT_TRUE(done->reply["ops"][0]["id"].is_number());
  // The reply's id is checked against the live catalogue, because the trial made its tags in a
  // copy and the ids there need not be the final ones.
  auto delivery = tree::resolve_tree_ref(db(), "tag:Delivery");
  ASSERT_TRUE(delivery);
  EXPECT_EQ(done->reply["ops"][0]["id"], delivery->id) << "the id the real run gave";
  ASSERT_TRUE(tree::resolve_tree_ref(db(), "tag:Delivery/Bee"));
  ASSERT_TRUE(tree::resolve_tree_ref(db(), "tag:A1")) << "A's child moved up when A was deleted";
  EXPECT_EQ(copies_left(), 0u);

  // Six ops and one undo: the text must match at once, including parents, order and attachments.
  ASSERT_TRUE(undo()) << "the whole plan is the one undo step";
  EXPECT_EQ(tags(), before);
}

TEST_F(TagPlans, AnOpThatFailsChangesNothingAndNamesItself) {
  const std::string before = tags();
  struct Case {
    const char* plan;
    const char* code;
    const char* message;
  };
  // The first case fails at its third op, after two that worked in the trial. It also shows how
  // names are compared: " x" is trimmed and clashes with "X" of op 1 regardless of case.
  const Case cases[] = {
      {R"({"ops":[{"op":"create","name":"X"},{"op":"rename","target":"tag:B","name":"Y"},{"op":"create","name":" x"}]})",
       "nameTaken", "op 3 (create): a tag named \"x\" already exists (made by op 1 of this plan)"},
      {R"({"ops":[{"op":"create","name":"X"},{"op":"delete","target":{"$ref":1}},{"op":"rename","target":{"$ref":1},"name":"Z"}]})",
       "notFound", "op 3 (rename): {\"$ref\": 1} no longer exists at this point: an earlier op of this plan deleted it"},
      {R"({"ops":[{"op":"move","target":"tag:A","parent":"tag:A/A1"}]})", "badArgs",
       "op 1 (move): a folder cannot be moved into itself or into one of its folders"},
      {R"({"ops":[{"op":"move","target":"tag:A","top":false}]})", "badArgs",
       "op 1 (move): nothing to move: give \"parent\", \"top\": true or \"position\""},
      {R"({"ops":[{"op":"rename","target":"tag:Nope","name":"Z"}]})", "notFound", "op 1 (rename): no tag at: tag:Nope"},
      {R"({"ops":[{"op":"sort_children","top":true,"target":"tag:A"}]})", "badArgs",
       "op 1 (sort_children): give either \"target\" (a folder) or \"top\": true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    auto got = run(c.plan);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
    // Besides the message, the op's number is given as data.
    EXPECT_TRUE(got.error().details && got.error().details->contains("op"));
    EXPECT_EQ(tags(), before);
    EXPECT_EQ(copies_left(), 0u);
  }
  // None of the refused plans may leave a record in the undo history.
  EXPECT_TRUE(history.current().records.empty());
}

TEST_F(TagPlans, ANameTakenBetweenTrialAndApplyRollsTheWholePlanBack) {
  // The trial passes because no tag named Fresh exists yet.
  auto plan = trial(R"({"ops":[{"op":"rename","target":"tag:B","name":"Bee"},{"op":"create","name":"Fresh"}]})");
  ASSERT_TRUE(plan) << plan.error().message;
  // Stands for another change that gets in after the trial. FRESH differs from Fresh in case
  // alone, which is enough for a clash, so op 2 fails after op 1 has run.
  core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES (9, 'FRESH', NULL, 5, 0, 't9')");
  // Taken after the insert, so the foreign tag belongs to the state the rollback must restore.
  const std::string before = tags();
  auto applied = apply_plan(states(), std::move(*plan));
  ASSERT_FALSE(applied);
  EXPECT_EQ(tags(), before) << "the rename of op 1 was taken back";
  // A finished rollback leaves no journal record for the next start to recover.
  EXPECT_EQ(journal_state(), "none");
}

// The ids of what a plan made are read back after the change: one that
// cannot be read is answered as null and logged; the change stands.
TEST_F(TagPlans, AnIdThatCannotBeReadBackIsNullAndLogged) {
  // Log output goes into this string, shared with the logger, so that it can be searched
  // afterwards.
  auto console = std::make_shared<std::string>();
  logging::install_for_tests(*logging::LogFilter::parse("warn"), console, {});
  auto plan = trial(R"({"ops":[{"op":"create","name":"Delivery"}]})");
  ASSERT_TRUE(plan) << plan.error().message;
  // Once written, the new row's id no longer reads as a tag id.
  core_exec(db(), "CREATE TRIGGER odd_id AFTER INSERT ON tags BEGIN UPDATE tags SET id = -7 WHERE id = NEW.id; END");
  auto applied = apply_plan(states(), std::move(*plan));
  // Restored before the first ASSERT, so that a failure here does not leave later tests logging
  // into this string.
  logging::reset_for_tests();
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_TRUE(applied->reply["ops"][0]["id"].is_null()) << dump_compact(applied->reply);
  EXPECT_NE(console->find("CLI: 計画で作ったものの id を読めません (null で返す)"), std::string::npos) << *console;
  // The tag itself is there: failing to read its id back does not undo the plan.
  EXPECT_NE(tags().find(":Delivery@"), std::string::npos) << tags();
}

TEST_F(TagPlans, CopiesOfAProcessThatIsGoneAreSwept) {
  // Yields a process id that is known to have ended. The child leaves through _exit so that it
  // runs none of the test program's cleanup.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Waiting is needed because a child that has ended keeps its process id until its parent
  // collects it.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const fs::path root = data_dir() / "tmp";
  // The folder name carries the owner's process id. The inner folder makes sure that a copy with
  // contents is removed too.
  fs::create_directories(root / ("plan-sandbox-" + std::to_string(child) + "-1-0") / "libs");
  // The parent process is alive and is not this one, so its copy must be kept.
  fs::create_directories(root / ("plan-sandbox-" + std::to_string(::getppid()) + "-1-0"));
  // Lacks the name of a plan copy and must be left alone.
  fs::create_directories(root / "unrelated");
  EXPECT_EQ(sweep_dead_plan_copies(root), 1u);
  EXPECT_FALSE(fs::exists(root / ("plan-sandbox-" + std::to_string(child) + "-1-0")));
  EXPECT_TRUE(fs::exists(root / ("plan-sandbox-" + std::to_string(::getppid()) + "-1-0"))) << "a live process keeps its copy";
  EXPECT_TRUE(fs::exists(root / "unrelated"));

  auto copy = PlanWorkingCopy::make(db(), root, {lib_uuid(1)});
  ASSERT_TRUE(copy) << copy.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(copy->folder().c_str(), &st), 0);
  // Only the owner may enter the working copy, since it holds catalogue data.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Noted before the move below, after which the copy is gone and can no longer be asked for its
  // folder.
  const fs::path folder = copy->folder();
  { auto gone = std::move(*copy); }
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TagPlans, AWorkingCopyThatCannotBeMadeIsRefusedInItsWords) {
  // A regular file at the root path makes it impossible to create a folder there, even for a user
  // with full rights.
  const fs::path root = data_dir() / "tmp-taken";
  std::ofstream(root) << "a file where the folder would go";
  // Set up before the call so that it catches the log line checked at the end.
  orvane::testing::LogCapture log("debug");
  auto copy = PlanWorkingCopy::make(db(), root, {});
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().code, "internal");
  EXPECT_EQ(copy.error().message,
            "the plan could not be checked (a working copy of the tree could not be made), so nothing was changed");
  EXPECT_EQ(copy.error().hint, "see the app's log for the reason; check the free space of the app's data folder");
  // The reason goes to the log, once, while the error tells the user that nothing was changed.
  EXPECT_EQ(log.count("CLI: 計画の写しを作れません"), 1u) << log.text();
}

TEST_F(TagPlans, LibraryAndLibrarySetPlansStandForTheirSingleCommands) {
  // Gives both libraries an existing root folder and turns watching off, so that the 1 expected
  // for the second library can come only from op 4.
  core_exec(db(), "UPDATE libraries SET root_path = '" + data_dir().string() + "', watch_enabled = 0");
  auto ops = read_plan_input(PlanKind::Libraries, R"({"ops":[
      {"op":"create_folder","name":"Stock"},
      {"op":"move","target":"library:Lib1","parent":{"$ref":1}},
      {"op":"rename","target":"library:Lib2","name":"Field"},
      {"op":"realtime_updates","target":"library:Lib2","enabled":true}]})");
  ASSERT_TRUE(ops) << ops.error().message;
  auto plan = plan_sandbox_run(states(), PlanKind::Libraries, *ops, false);
  ASSERT_TRUE(plan) << plan.error().message;
  auto applied = apply_plan(states(), std::move(*plan));
  ASSERT_TRUE(applied) << applied.error().message;
  // Lib1 must be in the folder made by op 1, with the id given in the reply. The second library
  // keeps its place at the top, shown as 0, and has its new name and watching on.
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT display_name || ':' || COALESCE(parent_folder_id, 0) || ':' || watch_enabled "
                                          "FROM libraries ORDER BY id"),
            "Lib1:" + std::to_string(applied->reply["ops"][0]["id"].get<int>()) + ":0\nField:0:1\n");

  // The document reads well, as its shape is right; the tag reference is refused in the trial,
  // where references are resolved.
  auto wrong = read_plan_input(PlanKind::Libraries, R"({"ops":[{"op":"rename","target":"tag:A","name":"x"}]})");
  auto refused = plan_sandbox_run(states(), PlanKind::Libraries, *wrong, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "op 1 (rename): \"target\" takes a library or a library folder, got a tag reference");

  // The empty list in op 3 also passes the reading and is refused in the trial.
  auto sets = read_plan_input(PlanKind::LibrarySets, R"({"ops":[
      {"op":"create","name":"Field sets","libraries":["library:Lib1"]},
      {"op":"add_libraries","target":{"$ref":1},"libraries":["library:#2"]},
      {"op":"remove_libraries","target":{"$ref":1},"libraries":[]}]})");
  ASSERT_TRUE(sets) << sets.error().message;
  auto empty_list = plan_sandbox_run(states(), PlanKind::LibrarySets, *sets, false);
  ASSERT_FALSE(empty_list);
  EXPECT_EQ(empty_list.error().message, "op 3 (remove_libraries): \"libraries\" needs at least one library");
  // Drops the failing op, and the same two ops then go through.
  sets->pop_back();
  auto set_plan = plan_sandbox_run(states(), PlanKind::LibrarySets, *sets, false);
  ASSERT_TRUE(set_plan) << set_plan.error().message;
  auto made = apply_plan(states(), std::move(*set_plan));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->reply["ops"][1]["libraries"].size(), 2u);
  // Counts over all sets: the two members come from the applied plan, and the refused one added
  // none.
  EXPECT_EQ(infra::database::testing::core_i64(db(), "SELECT COUNT(*) FROM library_set_members"), 2);
}

}  // namespace
}  // namespace orvane::cli::plans
