/*
 * Drives the change journal against a fresh test database: the store's row operations, a single
 * mutation from begin to finish or compensation, and the batch runner's reverse compensation. The
 * fixture reads the journal through the store and also by plain SQL, so text that does not parse
 * as a record can still be seen. Failures come from SQL triggers that abort chosen statements; a
 * trigger stays until its test ends, so the blocks inside a test build on each other and their
 * order matters. The batch and error tests at the end need no database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "domain_mutation/batch_run.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/single_mutation.h"
#include "fixture.h"

namespace orvane::domain::mutation {
namespace {

using namespace std::chrono_literals;
using infra::database::Connection;
namespace dbw = infra::database::db;

class Journal : public infra::database::testing::DbTest {
 protected:
  void SetUp() override { db_.emplace(infra::database::testing::open_test_db(data_dir())); }
  Db& db() { return *db_; }

  void undo_sql(const std::string& sql) {
    dbw::with_undo_mut(db(), [&](Connection& c) { infra::database::testing::exec(c, sql); });
  }
  // "seq:committed:payload" per row, and the state.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    dbw::with_undo(db(), [&](Connection& c) {
      // The fourth part is the undo text, with "-" standing for NULL, so a fresh uncommitted
      // record reads "1:0:{json}:-". Sorting by seq makes the result independent of the order of
      // insertion.
      auto stmt = c.prepare("SELECT seq, committed, payload, COALESCE(undo_payload, '-') FROM journal_ops ORDER BY seq");
      while (*stmt->step()) {
        out.push_back(std::to_string(*stmt->get_i64(0)) + ":" + std::to_string(*stmt->get_i64(1)) + ":" +
                      *stmt->get_text(2) + ":" + *stmt->get_text(3));
      }
    });
    return out;
  }
  std::string state() {
    auto s = read_journal_state(db());
    if (!s) return "error";
    return *s ? std::string(journal_state_name(**s)) : "none";
  }
  // Makes one kind of statement on a journal table fail from now on.
  void fail_on(const std::string& when, const std::string& table, const std::string& condition = "") {
    // RAISE(ABORT) takes back the statement and gives its caller an error. The trigger's name
    // comes from the table and the statement kind, so a test can set each pair just once. The
    // condition becomes the WHEN clause and may look at NEW.
    undo_sql("CREATE TRIGGER fail_" + table + "_" + when + " BEFORE " + when + " ON " + table +
             (condition.empty() ? "" : " WHEN " + condition) + " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  }

 private:
  std::optional<Db> db_;
};

// Equal to kFinal in content, so a test that must tell the predicted record from the final one
// passes kOther as the final one.
const OpRecord kPredicted = WatchSet{"lib", false, true};
const OpRecord kFinal = WatchSet{"lib", false, true};
const OpRecord kOther = NodeRename{"tag", 1, "u", "a", "b"};

TEST_F(Journal, StoreKeepsOneChangeAndReadsBackWhatItCan) {
  EXPECT_EQ(state(), "none");
  {
    // The session lives only inside this block, because begin_journal waits while another session
    // is held; the later begin on this same thread relies on it being gone.
    auto s = begin_journal(db());
    ASSERT_TRUE(s);
    // Seq 2 goes in before seq 1, so the reads below prove ordering by seq and not by insertion.
    ASSERT_TRUE(journal_put_op(db(), *s, 2, kOther));
    ASSERT_TRUE(journal_put_op(db(), *s, 1, kPredicted));
    // Plants text that is no record. It shows first that replacing a row leaves the undo column
    // alone, and later what the load does with a part it cannot parse.
    undo_sql("UPDATE journal_ops SET undo_payload = 'x' WHERE seq = 1");
    ASSERT_TRUE(journal_put_op(db(), *s, 1, kOther));  // replaces, keeps the undo text
    ASSERT_TRUE(journal_commit_op(db(), *s, 9, kOther)) << "a missing seq changes nothing";
    EXPECT_EQ(state(), "applying");
  }
  auto rows_now = rows();
  ASSERT_EQ(rows_now.size(), 2u);
  EXPECT_EQ(rows_now[0], "1:0:" + *op_record_to_json(kOther) + ":x");

  auto load = load_journal_ops(db());
  ASSERT_TRUE(load) << load.error().display();
  ASSERT_EQ(load->ops.size(), 2u);
  EXPECT_EQ(load->ops[0].seq, 1u);
  EXPECT_EQ(load->ops[0].payload, kOther);
  // Only the broken part is dropped: the op still loads with its payload, while the bad text is
  // counted and handed back as it stands.
  EXPECT_FALSE(load->ops[0].undo_payload) << "'x' is not a record";
  EXPECT_EQ(load->unreadable_count, 1u);
  EXPECT_THAT(load->unreadable_texts, ::testing::ElementsAre("x"));

  {
    auto s = begin_journal(db());
    ASSERT_TRUE(s);
    EXPECT_TRUE(rows().empty()) << "a new change starts from scratch";
    ASSERT_TRUE(set_journal_state(db(), *s, JournalState::Undone));
    EXPECT_EQ(state(), "undone");
    ASSERT_TRUE(clear_journal(db(), *s));
    // Clearing an already empty journal succeeds too.
    ASSERT_TRUE(clear_journal(db(), *s));
  }
  EXPECT_EQ(state(), "none");

  // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold. Such a seq fails the
  // whole load, whereas the unreadable undo text above was merely counted.
  undo_sql("INSERT INTO journal_ops (seq, payload) VALUES (4294967296, 'x')");
  EXPECT_FALSE(load_journal_ops(db())) << "a seq the store never writes fails the load";
}

TEST_F(Journal, ASecondChangeWaitsForTheFirstToEnd) {
  auto first = begin_journal(db());
  ASSERT_TRUE(first);
  ASSERT_TRUE(journal_put_op(db(), *first, 1, kPredicted));
  // Atomic because the other thread writes it while this one reads it.
  std::atomic<bool> second_began{false};
  // The async policy forces a real thread; a deferred call would make wait_for return deferred
  // instead of timeout.
  auto second = std::async(std::launch::async, [&] {
    auto s = begin_journal(db());
    second_began = true;
    return s.has_value();
  });
  // A timeout shows only that the second begin has not returned. The row check further down adds
  // that it has not emptied the table either, which a begin does.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  EXPECT_FALSE(second_began.load());
  ASSERT_TRUE(journal_commit_op(db(), *first, 1, kFinal));
  ASSERT_EQ(rows().size(), 1u) << "the first change's record is still whole";
  { auto done = std::move(*first); }
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready) << "the second change never started";
  EXPECT_TRUE(second.get());
}

TEST_F(Journal, SingleMutationOutcomes) {
  UndoHistory history;
  int compensations = 0;
  // Succeeds every time and counts its calls, so the count shows whether and how often a rollback
  // ran.
  Compensation undo = [&]() -> Result<void, std::string> {
    ++compensations;
    return {};
  };

  // Success: committed final record, "applied", the undo step set.
  {
    auto s = begin_single_mutation(db(), kPredicted);
    ASSERT_TRUE(s);
    ASSERT_TRUE(finish_single_mutation(db(), std::move(*s), history, kFinal, undo));
    EXPECT_EQ(state(), "applied");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1:1:" + *op_record_to_json(kFinal) + ":-"}));
    EXPECT_EQ(history.current().records, (std::vector<OpRecord>{kFinal}));
  }
  // A failing commit mark: success, the prediction stays uncommitted.
  fail_on("UPDATE", "journal_ops");
  {
    auto s = begin_single_mutation(db(), kPredicted);
    ASSERT_TRUE(s);
    // kOther is given as the final record so that the row tells which one survived: the payload is
    // still kPredicted with committed 0, yet the call succeeds because the state could be written.
    ASSERT_TRUE(finish_single_mutation(db(), std::move(*s), history, kOther, undo));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1:0:" + *op_record_to_json(kPredicted) + ":-"}));
    EXPECT_EQ(state(), "applied");
  }
  // "applied" cannot be written but the journal can be cleared: success.
  fail_on("UPDATE", "journal", "NEW.state = 'applied'");
  {
    // The trigger's condition stops only the "applied" state, so beginning a change can still
    // write "applying".
    auto s = begin_single_mutation(db(), kPredicted);
    ASSERT_TRUE(s);
    ASSERT_TRUE(finish_single_mutation(db(), std::move(*s), history, kFinal, undo));
    EXPECT_EQ(state(), "none");
    EXPECT_EQ(compensations, 0);
  }
  // Neither: rolled back once, undo step cleared, journal kept for recovery.
  undo_sql("INSERT INTO journal (id, state, updated_at) VALUES (1, 'applied', 0)");
  // SQLite fires this for each deleted row, so clearing fails once the journal holds one. The
  // begin below must still succeed over the planted "applied" row.
  fail_on("DELETE", "journal");
  {
    auto s = begin_single_mutation(db(), kPredicted);
    ASSERT_TRUE(s);
    // All three triggers are now active: the commit mark, the "applied" state and the clearing
    // fail in turn, which leaves compensation as the only way out.
    auto r = finish_single_mutation(db(), std::move(*s), history, kFinal, undo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kJournalRolledBack);
    EXPECT_EQ(compensations, 1);
    EXPECT_TRUE(history.current().records.empty());
    EXPECT_EQ(state(), "applying");
  }
}

TEST_F(Journal, BeginFailuresChangeNothing) {
  UndoHistory history;
  history.set({kOther});
  // The journal is opened before its first record is inserted, so this failure comes when there is
  // already something to clear.
  undo_sql("CREATE TRIGGER fail_put BEFORE INSERT ON journal_ops BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  auto s = begin_single_mutation(db(), kPredicted);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, kJournalWriteFailed);
  EXPECT_EQ(s.error().kind, MutErrorKind::Internal);
  EXPECT_EQ(state(), "none") << "the failed record's journal was cleared";
  EXPECT_EQ(history.current().records, (std::vector<OpRecord>{kOther}));
}

TEST_F(Journal, CompensationAfterAFailedFollowUp) {
  UndoHistory history;
  history.set({kOther});
  {
    auto s = begin_single_mutation(db(), kPredicted);
    ASSERT_TRUE(s);
    // The compensation succeeds, so the catalogue is as before the change and the older undo step
    // still fits it.
    compensate_single_mutation(db(), std::move(*s), history, [] { return Result<void, std::string>{}; });
    EXPECT_EQ(state(), "none");
    EXPECT_EQ(history.current().records, (std::vector<OpRecord>{kOther})) << "the previous undo step stays";
  }
  {
    auto s = begin_single_mutation(db(), kPredicted);
    ASSERT_TRUE(s);
    // The compensation itself fails, so the change may still be in place: the journal stays for
    // recovery and the older undo step is dropped.
    compensate_single_mutation(db(), std::move(*s), history,
                               [] { return Result<void, std::string>(unexpected(std::string("no"))); });
    EXPECT_EQ(state(), "applying") << "kept for the start-up recovery";
    EXPECT_TRUE(history.current().records.empty());
  }
}

// Logs its calls into a vector shared by all steps of a run, which must outlive them. Step 2 logs
// 2 when applied and -102 when compensated; the offset of 100 is needed because a negated 0 would
// look like applying step 0.
class ScriptedStep final : public BatchStep {
 public:
  ScriptedStep(int id, std::vector<int>& calls, bool fail, bool partial, bool compensation_fails)
      : id_(id), calls_(calls), fail_(fail), partial_(partial), compensation_fails_(compensation_fails) {}
  Result<OpRecord, StepFailure> apply() override {
    calls_.push_back(id_);
    if (fail_) return unexpected(StepFailure{"step " + std::to_string(id_), {7}, partial_});
    return OpRecord{NodeRename{"tag", static_cast<std::uint32_t>(id_), "u", "a", "b"}};
  }
  Result<void, std::string> compensate(const OpRecord& applied) override {
    // The id comes from the record passed in, not from id_, so a runner that handed a step the
    // wrong record would show in the log.
    calls_.push_back(-static_cast<int>(std::get<NodeRename>(applied).id) - 100);
    if (compensation_fails_) return unexpected(std::string("cannot"));
    return {};
  }

 private:
  int id_;
  std::vector<int>& calls_;
  bool fail_, partial_, compensation_fails_;
};

TEST(BatchRun, CompensatesInReverseAndReportsWhatRemains) {
  struct Case {
    int failing;  // -1: none
    bool partial;
    std::vector<int> failing_compensations;
    std::vector<int> calls;  // applies as ids, compensations as -(100 + id)
    std::vector<std::size_t> unrecovered;
  };
  // In the case {3, true, {1}}, steps 0 to 2 apply and step 3 fails partway. Compensation runs 2,
  // 1, 0 and goes on past the failure at 1. Steps 1 and 3 remain, listed in ascending order.
  const Case cases[] = {
      {-1, false, {}, {0, 1, 2}, {}},
      {0, false, {}, {0}, {}},
      {0, true, {}, {0}, {0}},
      {3, false, {1}, {0, 1, 2, 3, -102, -101, -100}, {1}},
      {3, true, {1}, {0, 1, 2, 3, -102, -101, -100}, {1, 3}},
      {3, false, {2, 0}, {0, 1, 2, 3, -102, -101, -100}, {0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<int> calls;
    std::vector<std::unique_ptr<BatchStep>> steps;
    // Five steps when one fails, so that with step 3 failing the log also proves step 4 was never
    // applied.
    const int count = c.failing < 0 ? 3 : 5;
    for (int i = 0; i < count; ++i) {
      bool comp_fails = std::find(c.failing_compensations.begin(), c.failing_compensations.end(), i) !=
                        c.failing_compensations.end();
      steps.push_back(std::make_unique<ScriptedStep>(i, calls, i == c.failing, c.partial, comp_fails));
    }
    auto result = run_batch_steps(steps);
    EXPECT_EQ(calls, c.calls);
    if (c.failing < 0) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->size(), 3u);
      EXPECT_EQ(std::get<NodeRename>((*result)[2]).id, 2u);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, static_cast<std::size_t>(c.failing));
    EXPECT_EQ(result.error().unrecovered_steps, c.unrecovered);
    // This is not the failing step's own flag: {3, false, {1}} reports partial because step 1
    // could not be compensated.
    EXPECT_EQ(result.error().partial, !c.unrecovered.empty());
    EXPECT_EQ(result.error().failed_libraries, (std::vector<std::uint32_t>{7}));
  }
  std::vector<std::unique_ptr<BatchStep>> none;
  EXPECT_TRUE(run_batch_steps(none)->empty());
}

TEST(MutErrors, RepliesCarryOnlyTheFixedMessage) {
  // The database error's text holds a path, and neither the message nor the debug form may repeat
  // it.
  auto e = mut_internal_error("tag rename failed", infra::database::DbError::other("disk I/O error at /secret/path"));
  EXPECT_EQ(e.kind, MutErrorKind::Internal);
  EXPECT_EQ(e.message, "tag rename failed");
  EXPECT_FALSE(e.echo);
  EXPECT_EQ(e.debug(), R"(MutError { kind: Internal, message: "tag rename failed", echo: None })");
  auto c = mut_error_with_echo(MutErrorKind::Conflict, "a tag with this name already exists", "Rain \"1\"");
  EXPECT_EQ(c.debug(), R"(MutError { kind: Conflict, message: "a tag with this name already exists", echo: Some("Rain \"1\"") })");
}

}  // namespace
}  // namespace orvane::domain::mutation
