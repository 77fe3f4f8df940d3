// orvane_batch. Every op's references are looked up first, as its own tool
// would look them up, so a bad one fails the call with nothing changed. The
// ops then run as the steps of one journalled change, numbered 1, 2, 3… in
// one record set: a crash part way leaves every step's record for the
// start-up repair to take back together, and the whole batch is one undo
// step. When a step fails while it runs, or the caller gives the call up
// before the last step, the steps already applied are taken back from their
// records, last first, and the user's previous undo step stays.
#include "batch_tool.h"

#include <algorithm>
#include <memory>

#include "base/logging.h"
#include "batch_preflight.h"
#include "domain_mutation/batch_run.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/tree_change.h"
#include "mcp/handler.h"
#include "search_states.h"
#include "target_files.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace {

namespace mut = domain::mutation;

constexpr std::string_view kLog = "orvane::domain::mutation::batch";
constexpr std::string_view kFailed = "batch failed";

std::uint32_t capped(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); }

std::unique_ptr<mut::BatchStep> make_batch_step(const mut::BatchContext& ctx, std::uint32_t seq,
                                                const ResolvedBatchOp& op, std::uint32_t* target_files) {
  if (op.kind == "tag_apply" || op.kind == "tag_remove")
    return mut::tag_changes_step(ctx, seq, op.targets, op.tag_ids, op.lineage, op.kind == "tag_apply", target_files);
  if (op.kind == "rating_set") return mut::ratings_step(ctx, seq, op.targets, op.rating, target_files);
  if (op.kind == "collection_add_items")
    return mut::collection_add_step(ctx, seq, op.collection_id, op.collection_uuid, op.items, target_files);
  return mut::collection_remove_step(ctx, seq, op.collection_id, op.collection_uuid, op.positions, target_files);
}

// `changed` and `auto_detached` of one step, from its record.
std::pair<std::uint32_t, std::uint32_t> step_counts(const std::string& kind, const mut::OpRecord& record) {
  if (const auto* t = std::get_if<mut::TagChanges>(&record)) {
    const auto attached =
        std::count_if(t->changes.begin(), t->changes.end(), [](const mut::TagChange& c) { return c.attached; });
    const auto detached = static_cast<std::ptrdiff_t>(t->changes.size()) - attached;
    if (kind == "tag_apply") return {capped(attached), capped(detached)};
    return {capped(detached), 0};
  }
  if (const auto* r = std::get_if<mut::Ratings>(&record)) return {capped(r->changes.size()), 0};
  if (const auto* a = std::get_if<mut::CollectionAdd>(&record)) return {capped(a->items.size()), 0};
  if (const auto* m = std::get_if<mut::CollectionRemove>(&record)) return {capped(m->items.size()), 0};
  return {0, 0};
}

bool changes_something(const mut::OpRecord& record) {
  if (const auto* t = std::get_if<mut::TagChanges>(&record)) return !t->changes.empty();
  if (const auto* r = std::get_if<mut::Ratings>(&record)) return !r->changes.empty();
  if (const auto* a = std::get_if<mut::CollectionAdd>(&record)) return !a->items.empty();
  if (const auto* m = std::get_if<mut::CollectionRemove>(&record)) return !m->items.empty();
  return true;
}

// `reason`, the failed step's own refusal, follows the code: the assistant
// learns what to correct, not only which step.
mcp::McpError step_failed(std::string_view message, std::size_t step, const std::string& reason = {}) {
  json::Json data = json::Json::object();
  data["input"] = std::to_string(step);
  std::string text(message);
  if (!reason.empty()) text += ": " + reason;
  return mcp::McpError{mcp::kInvalidParams, std::move(text), std::move(data)};
}

void clear_or_log(mut::Db& db, mut::JournalSession& session, std::string_view message) {
  if (auto cleared = mut::clear_journal(db, session); !cleared)
    logging::record(logging::Level::Warn, kLog, message, logging::Fields{{"error", cleared.error().display()}});
}

}  // namespace

mcp::BodyOutcome batch_body(const shell::AppHandle& app, mcp::McpHandler& handler, const BatchArgs& args) {
  auto ops = validate_batch_ops(args.ops);
  ORVANE_TRY(ops);
  SearchStates states = search_states(app);
  if (!states.ready() || !states.history)
    return unexpected(mcp::internal_error(kFailed, "catalogue, index or journal not available"));
  mut::Db& db = *states.db;

  // No rebuild may swap the index between choosing the sounds and the undo
  // step being set.
  auto locked = states.index->lock_rebuild();
  if (!locked) return unexpected(mut_internal(kFailed, locked.error()));
  std::optional<PoisonableMutex<int>::Guard> rebuild(std::move(*locked));
  auto resolved = resolve_batch_ops(app, states, *ops);
  ORVANE_TRY(resolved);

  auto session = mut::begin_journal(db);
  if (!session) return unexpected(mut_internal(kFailed, session.error().display()));
  std::vector<std::uint32_t> target_files(resolved->size(), 0);
  std::vector<std::unique_ptr<mut::BatchStep>> steps;
  const mut::BatchContext ctx{db, *session, *states.index};
  for (std::size_t i = 0; i < resolved->size(); ++i)
    steps.push_back(make_batch_step(ctx, capped(i + 1), (*resolved)[i], &target_files[i]));

  // A caller who gives up the batch while it runs has it taken back whole at
  // the next step; once the last step ran, it stands and the caller is told.
  auto ran = mut::run_batch_steps(steps, [&handler] { return handler.stop_requested(); });
  if (!ran) {
    const mut::BatchFailure& failure = ran.error();
    const bool complete = failure.unrecovered_steps.empty();
    if (failure.stopped && complete) {
      clear_or_log(db, *session, "batch: 止めたバッチの journal クリアに失敗 (起動時復帰で回収)");
      return unexpected(step_failed("batch-cancelled (all applied steps were rolled back; nothing was changed)",
                                    failure.step));
    }
    // Another program held a file a step wrote: every step was taken back, and
    // the batch is answered busy as each of its steps' own tools would be, so
    // the runner waits for the file and runs it again whole.
    if (failure.busy && complete) {
      clear_or_log(db, *session, "batch: 保持中のファイルで止めたバッチの journal クリアに失敗 (起動時復帰で回収)");
      return unexpected(from_mut_error(*failure.busy));
    }
    const std::string code = std::string(complete ? "batch-step-failed" : "batch-partial-rollback-failed") +
                             " (step " + std::to_string(failure.step) + ")";
    logging::record(logging::Level::Warn, kLog, "batch: 実行失敗 (適用済みは補償済み)", logging::Fields{{"code", code}});
    if (!complete) {
      // What is still applied keeps its records for the repair at the next start.
      states.history->clear();
      return unexpected(
          step_failed("batch-partial-rollback-failed (some rollbacks failed; state may be partial)", failure.step,
                      failure.reason));
    }
    clear_or_log(db, *session, "batch: 失敗バッチの journal クリアに失敗 (起動時復帰で回収)");
    return unexpected(
        step_failed("batch-step-failed (all applied steps were rolled back)", failure.step, failure.reason));
  }

  std::vector<mut::OpRecord>& records = *ran;
  json::Json stats = json::Json::array();
  std::uint64_t changed = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto [count, detached] = step_counts((*resolved)[i].kind, records[i]);
    json::Json entry = json::Json::object();
    entry["step"] = i;
    entry["target_files"] = target_files[i];
    entry["changed"] = count;
    entry["auto_detached"] = detached;
    if (!(*resolved)[i].warnings.empty()) entry["warnings"] = (*resolved)[i].warnings;
    stats.push_back(std::move(entry));
    changed += count;
  }
  json::Json reply = json::Json::object();
  reply["ops"] = std::move(stats);
  mcp::BodyReply done{std::move(reply), "ops=" + std::to_string(ops->size()) + " changed=" + std::to_string(changed)};

  // A batch that changed nothing must not push the user's last change out of reach of undo.
  if (std::none_of(records.begin(), records.end(), changes_something)) {
    clear_or_log(db, *session, "batch: 何も変わらなかったバッチの journal クリアに失敗 (起動時復帰で回収)");
    return done;
  }
  if (auto marked = mut::set_journal_state(db, *session, mut::JournalState::Applied); !marked) {
    logging::record(logging::Level::Error, kLog, "batch: 完了マークの書込に失敗 — journal 破棄を試行",
                    logging::Fields{{"error", marked.error().display()}});
    if (auto cleared = mut::clear_journal(db, *session); !cleared) {
      logging::record(logging::Level::Error, kLog, "batch: journal 破棄にも失敗 — バッチを同期補償してエラー返却",
                      logging::Fields{{"error", cleared.error().display()}});
      bool all = true;
      for (std::size_t i = records.size(); i-- > 0;) {
        if (auto undone = steps[i]->compensate(records[i]); !undone) {
          logging::record(logging::Level::Error, kLog, "batch: 同期補償に失敗",
                          logging::Fields{{"step", std::to_string(i)}, {"error", undone.error()}});
          all = false;
        }
      }
      if (!all) states.history->clear();
      return unexpected(mcp::McpError{mcp::kInternalError, "batch-journal-write-failed (the batch was rolled back)",
                                      std::nullopt});
    }
  }
  const std::uint64_t generation = states.index->generation();
  auto plan = mut::mutation_broadcast_plan(generation, records);
  states.history->set(std::move(records));
  rebuild.reset();  // released before the events
  broadcast_change(app, plan);
  return done;
}

}  // namespace orvane::mcp_tools
