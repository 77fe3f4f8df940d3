/*
 * Runs whole organize calls against a migrated database and checks what they leave behind: the
 * reply, the rows, the undo history, the journal, the tokens and the log. A call goes from entry
 * checks and parsing through planning and token spending to applying its steps. Failures are
 * provoked with SQL triggers, with changes slipped in by the host's after_planning hook, and by
 * moving the clock. An op refused before the steps run comes back as a reply with ok false, while
 * a step that fails makes the call an error and has the earlier steps taken back.
 */
#include <gtest/gtest.h>

#include "domain_mutation/startup_recovery.h"
#include "organize_run_fixture.h"
#include "organize_texts.h"
#include "test_support/log_capture.h"

namespace orvane::domain::organize {
namespace {

using testing::OrganizeRunTest;
using infra::database::testing::core_exec;

// With n of 3 this gives [op,op,op], and with 0 an empty array; the comma goes before each op but
// the first.
std::string many_ops(std::size_t n, const std::string& op) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + op;
  return out + "]";
}

const std::string kScratchSort = R"({"op": "sort_items", "system_collection": "scratch", "by": "file_name"})";
const std::string kRename = R"({"op": "rename", "target": "11", "new_name": "Gust"})";

TEST_F(OrganizeRunTest, EntryChecksComeInTheirOrder) {
  struct Case {
    const char* name;
    std::string ops;
    bool index_on;
    bool closing;
    std::optional<std::string_view> error;  // nothing: accepted
  };
  // Most cases give two reasons to refuse, to fix which one is told first. Having no ops comes
  // before both the disabled index and shutting down, and the disabled index comes before too many
  // ops. That case cuts the closing bracket off 200 Scratch sorts and adds one rename, making 201
  // ops of which just the rename needs the index.
  const Case cases[] = {
      {"empty with the index off", "[]", false, false, texts::kNoOps},
      {"201 ops with the index off", many_ops(200, kScratchSort).substr(0, many_ops(200, kScratchSort).size() - 1) +
                                         "," + kRename + "]", false, false, texts::kOpIndexDisabled},
      {"201 ops with the index on", many_ops(201, kRename), true, false, texts::kTooManyOps},
      {"empty while shutting down", "[]", true, true, texts::kNoOps},
      {"one op while shutting down", "[" + kRename + "]", true, true, texts::kShuttingDown},
      {"Scratch only with the index off", "[" + kScratchSort + "]", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.index_on = c.index_on;
    host.closing = c.closing;
    auto got = run(c.ops);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, kMcpInvalidParams);
      EXPECT_EQ(got.error().message, *c.error);
      EXPECT_FALSE(got.error().data);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_TRUE(got->ok);
    }
  }
  // Refused and accepted calls alike must have given back their count of running changes.
  EXPECT_EQ(host.changes_running, 0);
}

TEST_F(OrganizeRunTest, ParseRefusalsNameTheOpAndGiveTheHint) {
  struct Case {
    const char* name;
    std::string bad_op;
    OrganizeErrorCode code;
    std::optional<std::string_view> hint;
  };
  // The hint looks at ref before name: with neither, or with a blank ref and no name, it is the
  // ref hint. A rename without its new name gets the general hint, and a delete without a token
  // gets none.
  const Case cases[] = {
      {"create without ref nor name", R"({"op": "create_folder"})", OrganizeErrorCode::InvalidArguments, texts::kRefHint},
      {"create with blank ref", R"({"op": "create_collection", "ref": " "})", OrganizeErrorCode::InvalidArguments,
       texts::kRefHint},
      {"create without name", R"({"op": "create_collection", "ref": "a"})", OrganizeErrorCode::InvalidArguments,
       texts::kNameHint},
      {"rename without new_name", R"({"op": "rename", "target": "11"})", OrganizeErrorCode::InvalidArguments,
       texts::kGenericHint},
      {"delete without token", R"({"op": "delete", "target": "11"})", OrganizeErrorCode::TokenRequired, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two good ops, the bad one third, then one that would fail too.
    auto got = run("[" + kRename + "," + kRename + "," + c.bad_op + R"(, {"op": "nonsense"}])");
    // A refused op is not an error of the call: the result holds a reply with ok false. failed_op
    // counts from 1, so the op at index 2 is reported as 3, and the fourth op is not the one
    // named.
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->failed_op, 3u);
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->hint, c.hint ? std::optional<std::string>(*c.hint) : std::nullopt);
    const std::string text = organize_reply_json(*got).dump();
    // rfind with position 0 can match only at the very start, so this compares a prefix and leaves
    // the code and hint after it free.
    EXPECT_EQ(text.rfind(R"({"ok":false,"results":[],"applied_ops":0,"undo_available":false,"failed_op":3,"code":")", 0), 0u)
        << text;
  }
  // The two valid renames ahead of the bad op have left no journal either.
  EXPECT_EQ(journal_state(), "none");
}

TEST_F(OrganizeRunTest, AppliesTheWholeBatchAsOneUndoStep) {
  const std::string before = tree_dump();
  // Later ops name what earlier ones make: the collection goes into $f and the transfer into $n.
  // The name rain clashes with Rain elsewhere in the tree and gets a number. F2 moves without a
  // new_parent, which puts it at the top, so its parent shows as a dash below.
  auto got = run(R"([
    {"op": "create_folder", "ref": "f", "name": "Weather", "parent": "1"},
    {"op": "create_collection", "ref": "n", "name": "rain", "parent": "$f"},
    {"op": "transfer", "source": "10", "target": "$n"},
    {"op": "rename", "target": "11", "new_name": "  Gust  "},
    {"op": "move", "target": "2", "position": 1},
    {"op": "sort_children", "parent": "1", "order": "desc"}])");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->ok);
  EXPECT_EQ(got->applied_ops, 6u);
  EXPECT_TRUE(got->undo_available);
  EXPECT_EQ(got->results[1].applied_name, "rain (1)");
  EXPECT_EQ(got->results[2].added, 2u);
  EXPECT_EQ(got->results[2].target_index, std::nullopt);  // named only as "$n"
  EXPECT_EQ(got->results[3].target_index, "11");
  EXPECT_EQ(got->results[3].applied_name, "Gust");
  EXPECT_EQ(got->results[0].index_pending, true);  // the fake index numbers nothing new
  EXPECT_EQ(host.announcements, std::vector<bool>{false});
  EXPECT_EQ(journal_state(), "applied");

  EXPECT_EQ(rows("SELECT name || '<' || COALESCE(parent_folder_id, '-') FROM list_folders ORDER BY id"),
            "F1<-\nF2<-\nWeather<1\n");
  EXPECT_EQ(rows("SELECT name FROM lists WHERE name LIKE 'rain%' COLLATE NOCASE ORDER BY id"), "Rain\nrain (1)\n");
  EXPECT_EQ(rows("SELECT CAST(COUNT(*) AS TEXT) FROM list_items li JOIN lists l ON l.id = li.list_id WHERE l.name = 'rain (1)'"),
            "2\n");

  // The one undo step takes the whole call back.
  auto step = history.current();
  ASSERT_TRUE(step.exists);
  // A lower bound of one record per op, so an op that records more does not break the test.
  EXPECT_GE(step.records.size(), 6u);
  EXPECT_NE(tree_dump(), before);
}

TEST_F(OrganizeRunTest, AFailingStepRollsBackInReverseAndKeepsTheOldUndoStep) {
  // An undo step from before the call, with its generation kept, shows later that the failed call
  // left the history alone and did not put another step in its place.
  history.set({mutation::OpRecord{mutation::NodeRename{"collection", 11, "c11", "Old", "Wind"}}});
  const auto generation = history.current().generation;
  const std::string before = tree_dump();
  // Steps 0 and 1 rename the same collection; step 2 makes a collection; step
  // 3 fails. Undone in the wrong order, Rain would end up as "A".
  fail_core("no_f2_rename", "BEFORE UPDATE OF name ON list_folders", "OLD.uuid = 'f2'");
  auto got = run(R"([
    {"op": "rename", "target": "10", "new_name": "A"},
    {"op": "rename", "target": "10", "new_name": "B"},
    {"op": "create_collection", "ref": "x", "name": "X"},
    {"op": "rename", "target": "2", "new_name": "G"}])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, kMcpInvalidParams);
  EXPECT_EQ(got.error().message, texts::kRolledBack);
  // The dump covers names, parents, orders and members, so a leftover collection X or a changed
  // order would show as well.
  EXPECT_EQ(tree_dump(), before);
  EXPECT_EQ(history.current().generation, generation);
  EXPECT_EQ(journal_state(), "none");
  EXPECT_TRUE(host.announcements.empty());
}

TEST_F(OrganizeRunTest, AScratchSortBeforeAFailingStepCannotBeTakenBack) {
  history.set({mutation::OpRecord{mutation::NodeRename{"collection", 11, "c11", "Old", "Wind"}}});
  // Ids 1, 2 and 3 stand in the reverse of natural order, since they are named Take 10, Take 2 and
  // Take 1; once sorted the ids read 3, 2, 1.
  host.scratch = {{1, "Take 10", std::nullopt}, {2, "Take 2", std::nullopt}, {3, "Take 1", std::nullopt}};
  fail_core("no_f2_rename", "BEFORE UPDATE OF name ON list_folders", "OLD.uuid = 'f2'");
  auto got = run("[" + kScratchSort + R"(, {"op": "rename", "target": "2", "new_name": "G"}])");
  ASSERT_FALSE(got);
  // The Scratch order lives outside the journal: the call says it is partly
  // changed, and the Scratch tab keeps its new order.
  EXPECT_EQ(got.error().code, kMcpInternalError);
  EXPECT_EQ(got.error().message, texts::kPartialRollback);
  ASSERT_EQ(host.scratch.size(), 3u);
  EXPECT_EQ(host.scratch[0].id, 3u);
  EXPECT_EQ(host.scratch[1].id, 2u);
  // Unlike after a full rollback, the older undo step is dropped.
  EXPECT_FALSE(history.current().exists);
}

TEST_F(OrganizeRunTest, ScratchSortIsNaturalAndLeavesNoUndoStep) {
  history.set({mutation::OpRecord{mutation::NodeRename{"collection", 11, "c11", "Old", "Wind"}}});
  // Plain byte order would put Take 10 before Take 2 and the lower-case take 1 last. The expected
  // ids 3, 2, 1 need digits compared as numbers and letters without regard to case.
  host.scratch = {{1, "Take 10", std::nullopt}, {2, "Take 2", std::nullopt}, {3, "take 1", std::nullopt}};
  auto got = run("[" + kScratchSort + "]");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_FALSE(got->undo_available);
  // A sort of Scratch records nothing to undo and also clears the step that was there.
  EXPECT_FALSE(history.current().exists);
  EXPECT_EQ(got->results[0].sorted, 3u);
  ASSERT_EQ(host.scratch.size(), 3u);
  EXPECT_EQ(host.scratch[0].id, 3u);
  EXPECT_EQ(host.scratch[1].id, 2u);  // "Take 2" before "Take 10"
  EXPECT_EQ(host.scratch[2].id, 1u);
}

// The collections start as Rain, Take 10, Take 2, so both sorts have something to write: natural
// order swaps the two takes, and desc then gives the same list read backwards. The query follows
// sort_order, so the stored places are checked and not just the reply.
TEST_F(OrganizeRunTest, SortChildrenNaturalAndExactReverse) {
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) VALUES "
                  "(20, 'c20', 'collection', 'Take 10', 1, 1, 0, 0), (21, 'c21', 'collection', 'Take 2', 1, 2, 0, 0)");
  auto up = run(R"([{"op": "sort_children", "parent": "1"}])");
  ASSERT_TRUE(up) << up.error().message;
  EXPECT_EQ(rows("SELECT name FROM lists WHERE parent_folder_id = 1 ORDER BY sort_order"), "Rain\nTake 2\nTake 10\n");
  auto down = run(R"([{"op": "sort_children", "parent": "1", "order": "desc"}])");
  ASSERT_TRUE(down) << down.error().message;
  EXPECT_EQ(rows("SELECT name FROM lists WHERE parent_folder_id = 1 ORDER BY sort_order"), "Take 10\nTake 2\nRain\n");
}

// A move renames its node where the plan said it would; a rename the plan did
// not see coming (a same-named folder made after planning) still moves the
// node, and the log says the plan missed it.
TEST_F(OrganizeRunTest, AMoveRenamedOutsideThePlanIsWarnedOf) {
  const std::string clash = "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
                            "VALUES (3, 'f3', 'F2', NULL, 1, 0)";
  struct Case {
    const char* name;
    bool after_planning;
    std::size_t warnings;
  };
  const Case cases[] = {{"a clash the plan saw", false, 0}, {"a clash made after planning", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same row is added either before the call, where the planner counts it and foresees F2
    // (1), or from the hook, which runs once the plan is made. F2 ends up with the same name and
    // parent in both cases; the difference is in the warning.
    if (c.after_planning) host.after_planning = [&] { core_exec(db(), clash); };
    else core_exec(db(), clash);
    orvane::testing::LogCapture log;
    auto got = run(R"([{"op": "move", "target": "2"}])");
    host.after_planning = nullptr;
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(got->ok);
    EXPECT_EQ(rows("SELECT name || '<' || COALESCE(parent_folder_id, '-') FROM list_folders WHERE id = 2"), "F2 (1)<-\n");
    EXPECT_EQ(log.count("orvane::domain::mutation::organize: organize move: shadow の予測外で自動リネームが発火した"),
              c.warnings)
        << log.text();
    // Both cases use one database, so the clashing folder goes and F2 gets its name, parent and
    // place back.
    core_exec(db(), "DELETE FROM list_folders WHERE id = 3");
    core_exec(db(), "UPDATE list_folders SET name = 'F2', parent_folder_id = 1, sort_order = 0 WHERE id = 2");
  }
}

// The tree's own steps run an organize call; a failure among them is told in
// the organize call's words, both in what the step answers and in its log.
TEST_F(OrganizeRunTest, AFailingStepAnswersAndLogsInTheOrganizeWords) {
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) VALUES "
                  "(20, 'c20', 'collection', 'Take 10', 1, 1, 0, 0), (21, 'c21', 'collection', 'Take 2', 1, 2, 0, 0)");
  // Sorting F1 gives Take 2 the order 1 and Take 10 the order 2; a row that
  // ignores its write keeps the order it had.
  const std::string keep_take_10 = "CREATE TRIGGER keep_c20 BEFORE UPDATE OF sort_order ON lists "
                                   "WHEN NEW.uuid = 'c20' AND NEW.sort_order = 2 BEGIN SELECT RAISE(IGNORE); END";
  // Take 2 starts at order 2 and the sort gives it 1, so this trigger stays quiet on the way there
  // and fires when the rollback writes 2 again.
  const std::string keep_take_2_back = "CREATE TRIGGER keep_c21 BEFORE UPDATE OF sort_order ON lists "
                                       "WHEN NEW.uuid = 'c21' AND NEW.sort_order = 2 BEGIN SELECT RAISE(ABORT, 'no way back'); END";
  struct Case {
    const char* name;
    const char* ops;
    std::vector<std::string> after_planning;  // SQL run on core.db between planning and applying
    bool commit_mark_fails;
    std::string logged;
    std::string_view reply;
  };
  // The last case leaves the order of F1 partly changed, so a case added after it would have to
  // put those rows right first.
  const Case cases[] = {
      {"a renamed collection deleted meanwhile", R"([{"op": "rename", "target": "11", "new_name": "W2"}])",
       {"DELETE FROM lists WHERE id = 11"}, false, "node no longer exists", texts::kRolledBack},
      {"a moved folder deleted meanwhile", R"([{"op": "move", "target": "2"}])",
       {"DELETE FROM list_folders WHERE id = 2"}, false, "node no longer exists", texts::kRolledBack},
      {"a commit mark that cannot be written", R"([{"op": "rename", "target": "10", "new_name": "R2"}])", {}, true,
       "orvane::domain::mutation::organize: organize: journal commit マークの書込に失敗 "
       "(ステップを自己補償して失敗させる)",
       texts::kRolledBack},
      {"a sorted child that kept its order", R"([{"op": "sort_children", "parent": "1"}])", {keep_take_10}, false,
       "children order: applied 1/2", texts::kRolledBack},
      {"and that cannot be sorted back", R"([{"op": "sort_children", "parent": "1"}])",
       {keep_take_10, keep_take_2_back}, false,
       "children order mismatch; rollback failed: sqlite error: no way back", texts::kPartialRollback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These statements run after the plan is accepted and before its steps, so the planner has no
    // chance to refuse and the step itself must notice.
    host.after_planning = [&] {
      for (const std::string& sql : c.after_planning) core_exec(db(), sql);
    };
    // The rename is already written when its commit mark fails, so the step has to undo itself;
    // the query after the loop finds Rain under its old name.
    if (c.commit_mark_fails) fail_undo("no_commit_mark", "BEFORE UPDATE OF committed ON journal_ops");
    orvane::testing::LogCapture log;
    auto got = run(c.ops);
    host.after_planning = nullptr;
    if (c.commit_mark_fails) drop_undo_trigger("no_commit_mark");
    // Only the sorting cases make these triggers; IF EXISTS lets the same statement run after the
    // others too.
    core_exec(db(), "DROP TRIGGER IF EXISTS keep_c20; DROP TRIGGER IF EXISTS keep_c21");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.reply);
    EXPECT_EQ(log.count(c.logged), 1u) << log.text();
    EXPECT_EQ(log.count("the item no longer exists"), 0u) << log.text();
    EXPECT_EQ(log.count("木の変更"), 0u) << log.text();
  }
  EXPECT_EQ(rows("SELECT name FROM lists WHERE id = 10"), "Rain\n");
}

TEST_F(OrganizeRunTest, TokensAreSpentOnlyWhenTheWholeBatchApplies) {
  host.tokens.issue("tok", {{"c11", "collection"}});
  // Planning accepts the token; by the time the batch applies it has expired.
  host.before_spend = std::chrono::seconds(601);
  const std::string before = tree_dump();
  auto late = run(R"([{"op": "rename", "target": "10", "new_name": "A"}, {"op": "delete", "target": "11", "confirm_token": "tok"}])");
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->ok);
  // Spending is refused before a step has run, so the rename ahead of the delete is not applied
  // either. failed_op is 1 for this refusal, although the delete stands second in the batch.
  EXPECT_EQ(late->failed_op, 1u);
  EXPECT_EQ(late->code, OrganizeErrorCode::TokenMismatch);
  EXPECT_EQ(tree_dump(), before);
  EXPECT_EQ(journal_state(), "none");

  // A batch that fails after spending has spent; one that applies spends too.
  host.before_spend = std::chrono::seconds(0);
  // Issued again at the moved clock, since the first token has passed its time.
  host.tokens.issue("tok", {{"c11", "collection"}});
  auto done = run(R"([{"op": "delete", "target": "11", "confirm_token": "tok"}])");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->ok);
  EXPECT_FALSE(host.tokens.holds("tok"));
  EXPECT_EQ(rows("SELECT CAST(COUNT(*) AS TEXT) FROM lists WHERE uuid = 'c11'"), "0\n");
}

TEST_F(OrganizeRunTest, PrefetchRemembersOnlyTreeNodesAndStopsOnIndexFailure) {
  // Number 50 does resolve, but to a tag, and for an organize op that counts as not found.
  auto tag = run(R"([{"op": "rename", "target": "50", "new_name": "x"}])");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->code, OrganizeErrorCode::NotFound);

  host.index_unreadable = true;
  // No op creates the label a, so planning would have a reason of its own to refuse this op. The
  // read error coming back instead shows that the index is read before labels are judged.
  auto broken = run(R"([{"op": "rename", "target": "$a", "new_name": "x", "new_parent": "7"}])");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, kMcpInternalError);
  EXPECT_EQ(broken.error().message, texts::kIndexReadFailed);
}

TEST_F(OrganizeRunTest, PartialRollbackForgetsTheStepsAlreadyTakenBack) {
  // Step 0 renames Rain (its compensation is blocked), step 1 renames Wind
  // (taken back), step 2 fails.
  fail_core("no_f2_rename", "BEFORE UPDATE OF name ON list_folders", "OLD.uuid = 'f2'");
  // Fires when a name becomes Rain, so the step forward from Rain to A passes and just the way
  // back is blocked.
  fail_core("no_rain_back", "BEFORE UPDATE OF name ON lists", "NEW.name = 'Rain'");
  history.set({mutation::OpRecord{mutation::NodeRename{"collection", 11, "c11", "Old", "Wind"}}});
  // Steps are undone from the last: W2 goes back to Wind, then A back to Rain fails. The journal
  // row of step 1 is removed and that of step 0, numbered 1, stays. If the row of step 1 stayed
  // too, the recovery would be handed a rename that is already undone.
  auto got = run(R"([
    {"op": "rename", "target": "10", "new_name": "A"},
    {"op": "rename", "target": "11", "new_name": "W2"},
    {"op": "rename", "target": "2", "new_name": "G"}])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, kMcpInternalError);
  EXPECT_EQ(got.error().message, texts::kPartialRollback);
  EXPECT_FALSE(history.current().exists);
  EXPECT_EQ(journal_state(), "applying");
  // Only the step still applied is left for the start-up recovery.
  EXPECT_EQ(journal_rows(), "1 ");

  // The block has to go before the recovery, which itself writes the name Rain.
  core_exec(db(), "DROP TRIGGER no_rain_back");
  mutation::recover_journal_at_startup(db());
  EXPECT_EQ(rows("SELECT name FROM lists WHERE id IN (10, 11) ORDER BY id"), "Rain\nWind\n");
  EXPECT_EQ(journal_state(), "none");
}

TEST_F(OrganizeRunTest, AnAppliedMarkThatCannotBeWritten) {
  struct Case {
    const char* name;
    bool clear_fails;
    bool rain_back_fails;                   // the synchronous compensation of step 0
    std::optional<std::string_view> error;  // nothing: the call succeeds
    bool old_undo_kept;
    std::string names;            // of Rain and Wind after the call
    std::string journal;          // op rows left for the start-up recovery
    std::string names_recovered;  // after the start-up recovery
  };
  // The outcome depends on how far the way back works. If the journal can be cleared, the changes
  // stay and there is no undo, old or new. If it cannot, the steps are taken back: a full return
  // keeps the older undo step, while a step that stays costs it and leaves its journal row for the
  // start-up recovery.
  const Case cases[] = {
      {"the journal is cleared: applied, without undo", false, false, std::nullopt, false,
       "A\nW2\n", "", "A\nW2\n"},
      {"nor cleared: taken back at once", true, false, texts::kUndoJournalFailed, true,
       "Rain\nWind\n", "", "Rain\nWind\n"},
      {"nor cleared, and a step stays", true, true, texts::kPartialRollback, false, "A\nWind\n",
       "1 ", "Rain\nWind\n"},
  };
  const auto names = [&] {
    return rows("SELECT name FROM lists WHERE id IN (10, 11) ORDER BY id");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves the names A and W2, so they are set back before each round.
    core_exec(
        db(),
        "UPDATE lists SET name = CASE id WHEN 10 THEN 'Rain' ELSE 'Wind' END WHERE id IN (10, 11)");
    history.set({mutation::OpRecord{mutation::NodeRename{"collection", 11, "c11", "Old", "Wind"}}});
    // Read after set, so that it belongs to the step that is expected to survive the call.
    const auto generation = history.current().generation;
    host.announcements.clear();
    // Blocks just the change of state to applied, so the steps and their journal rows are written
    // as usual before this failure.
    fail_undo("no_applied_mark", "BEFORE UPDATE OF state ON journal", "NEW.state = 'applied'");
    if (c.clear_fails) fail_undo("no_journal_clear", "BEFORE DELETE ON journal");
    if (c.rain_back_fails)
      fail_core("no_rain_back", "BEFORE UPDATE OF name ON lists", "NEW.name = 'Rain'");

    auto got = run(R"([{"op": "rename", "target": "10", "new_name": "A"},
                       {"op": "rename", "target": "11", "new_name": "W2"}])");
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, kMcpInternalError);
      EXPECT_EQ(got.error().message, *c.error);
      EXPECT_TRUE(host.announcements.empty());
      // The blocked delete also keeps the journal from being removed once the steps are taken
      // back, so it stays in this state, in the second case with no op rows left.
      EXPECT_EQ(journal_state(), "applying");
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_TRUE(got->ok);
      EXPECT_FALSE(got->undo_available);
      EXPECT_EQ(journal_state(), "none");
    }
    EXPECT_EQ(history.current().exists, c.old_undo_kept);
    if (c.old_undo_kept) {
      EXPECT_EQ(history.current().generation, generation);
    }
    EXPECT_EQ(names(), c.names);
    EXPECT_EQ(journal_rows(), c.journal);

    // The triggers go before the recovery, which has to clear the journal and, in the third case,
    // rename A back to Rain.
    drop_undo_trigger("no_applied_mark");
    if (c.clear_fails) drop_undo_trigger("no_journal_clear");
    if (c.rain_back_fails) core_exec(db(), "DROP TRIGGER no_rain_back");
    mutation::recover_journal_at_startup(db());
    EXPECT_EQ(names(), c.names_recovered);
    EXPECT_EQ(journal_state(), "none");
  }
}

TEST_F(OrganizeRunTest, TheReplyTellsTheFirstStepOfEachOpAndCutsLongNames) {
  core_exec(
      db(),
      "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
      "(13, 'c13', 'collection', 'Thunder', 3, 0, 0), (14, 'c14', 'collection', 'Hail', 4, 0, 0)");
  core_exec(db(),
            "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
            "(11, 1, 1, 0, 5), (13, 1, 2, 0, 5), (13, 1, 3, 1, 5), (14, 1, 4, 0, 5)");
  host.refs["13"] = {ResolvedRef::Class::Collection, "c13"};
  host.refs["14"] = {ResolvedRef::Class::Collection, "c14"};
  // The token has to cover exactly the three sources that the merge deletes; the target is not
  // among them.
  host.tokens.issue("tok", {{"c10", "collection"}, {"c13", "collection"}, {"c14", "collection"}});
  // 150 characters, the last 30 of them beyond what the reply shows.
  std::string long_name;
  // Each 雨ab is three characters but five bytes in UTF-8, so 50 of them are 150 characters in 250
  // bytes. The reply shows 120 characters, which is 40 repeats, and then an ellipsis; a cut
  // counted in bytes would fall elsewhere.
  for (int i = 0; i < 50; ++i) long_name += "雨ab";
  std::string shown;
  for (int i = 0; i < 40; ++i) shown += "雨ab";
  std::string other_name;
  for (int i = 0; i < 50; ++i) other_name += "風cd";
  std::string other_shown;
  for (int i = 0; i < 40; ++i) other_shown += "風cd";
  auto got = run(R"([
    {"op": "merge", "sources": ["10", "13", "14"], "target": "11", "delete_sources": true, "confirm_token": "tok"},
    {"op": "create_collection", "ref": "n", "name": ")" +
                 long_name + R"("},
    {"op": "rename", "target": "12", "new_name": ")" +
                 other_name + R"("}])");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->ok);
  // The merge is one add (1:1 held already, 1:2 offered twice) then three
  // deletes; the deletes must not overwrite what the add reported.
  const OrganizeOpResult& merge = got->results[0];
  EXPECT_EQ(merge.op, "merge");
  EXPECT_EQ(merge.target_index, "11");
  // Wind holds 1:1. The sources offer 1:1 and 1:2, then 1:2 and 1:3, then 1:4: five in all, of
  // which 1:2, 1:3 and 1:4 are added once and two are skipped.
  EXPECT_EQ(merge.added, 3u);
  EXPECT_EQ(merge.matched, 5u);
  EXPECT_EQ(merge.skipped_duplicates, 2u);
  EXPECT_EQ(merge.removed, std::nullopt);
  EXPECT_EQ(rows("SELECT CAST(COUNT(*) AS TEXT) FROM lists WHERE uuid IN ('c10', 'c13', 'c14')"),
            "0\n");
  EXPECT_EQ(got->results[1].applied_name, shown + "\u2026");
  EXPECT_EQ(got->results[2].applied_name, other_shown + "\u2026");
  // Only the reply is cut: the stored names are whole.
  EXPECT_EQ(rows("SELECT name FROM lists WHERE id = 12"), other_name + "\n");
  EXPECT_EQ(rows("SELECT CAST(COUNT(*) AS TEXT) FROM lists WHERE name = '" + long_name + "'"),
            "1\n");
}

TEST_F(OrganizeRunTest, MatchModeIsStoredTrimmed) {
  // The filter reaches the evaluator with the word alone.
  struct Spy : testing::FakeEvaluator {
    std::optional<std::string> seen;
    Result<std::vector<ItemKey>, OrganizeErrorCode> matching(const std::vector<ItemKey>& c,
                                                             const ItemFilter& f) override {
      // Notes the mode word before passing the call on to the fake, so planning goes on as it
      // would without the spy.
      seen = f.match_mode;
      return FakeEvaluator::matching(c, f);
    }
  };
  Spy spy;
  auto args = parse_organize_args(
      R"({"ops": [{"op": "transfer", "source": "10", "target": "11", "conditions": [{"x": 1}], "match_mode": " any "}]})");
  ASSERT_TRUE(args);
  OrganizeServices services{db(), index, history, gate};
  // Called directly because the fixture's run hands over its own evaluator and not the spy.
  auto got = run_organize(services, host, spy, args->ops);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(spy.seen, "any");
}

}  // namespace
}  // namespace orvane::domain::organize

namespace orvane::domain::organize {
namespace {

TEST_F(OrganizeRunTest, TheToolTurnFromArgumentsToReply) {
  OrganizeServices services{db(), index, history, gate};
  // A number is not turned into a string: target 12 is refused while the arguments are read,
  // before a run begins.
  auto bad = parse_organize_args(R"({"ops": [{"op": "rename", "target": 12}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: integer `12`, expected a string");

  auto twice = parse_organize_args(R"({"ops": [], "ops": []})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `ops`");

  auto args = parse_organize_args(R"({"ops": [{"op": "rename", "target": " 11 ", "new_name": "Gust"}]})");
  ASSERT_TRUE(args) << args.error();
  // This form takes no evaluator, unlike the call made by the fixture's run.
  auto reply = run_organize(services, host, args->ops);
  ASSERT_TRUE(reply) << reply.error().message;
  // The whole text is compared, so the order of the fields counts too. The target comes back
  // without its spaces, and fields with nothing to tell, such as added or failed_op, are left out.
  EXPECT_EQ(organize_reply_json(*reply).dump(),
            R"({"ok":true,"results":[{"op":"rename","target_index":"11","applied_name":"Gust"}],"applied_ops":1,"undo_available":true})");
}

}  // namespace
}  // namespace orvane::domain::organize

namespace orvane::domain::organize {
namespace {

// At planning, 19990 plus 2 makes 19992, well inside the limit of 20000. The hook then adds nine
// items, 19991 to 19999, so when the step runs there are 19999 members and room for one of Rain's
// two. The step must therefore hold the limit against the stored members and not rely on the plan.
TEST_F(OrganizeRunTest, TheItemLimitHoldsWhenTheAppAddedMembersAfterPlanning) {
  // Wind holds 19990 sounds of library 2; Rain's two are new to it.
  core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19990) "
                  "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) SELECT 11, 2, i, i, 1 FROM n");
  host.after_planning = [&] {
    core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 19991 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                    "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) SELECT 11, 2, i, i, 1 FROM n");
  };
  const auto count = [&] { return rows("SELECT CAST(COUNT(*) AS TEXT) FROM list_items WHERE list_id = 11"); };
  auto got = run(R"([{"op": "transfer", "source": "10", "target": "11"}])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, texts::kRolledBack);
  // The count returns to 19999 and not to 19990, since the nine items added from outside the call
  // are not its own to remove.
  EXPECT_EQ(count(), "19999\n");  // the one that still fitted was taken out again
  EXPECT_EQ(journal_state(), "none");
}

}  // namespace
}  // namespace orvane::domain::organize
