/*
 * Runs one organize call from raw arguments to reply. Under an exclusive gate it parses the ops,
 * takes the index, resolves the numbers, loads the folder tree, plans, applies the plan as one
 * journalled batch and builds the reply. A refused op comes back as an ordinary reply with its
 * number and code, while failures of the database, the index or the batch become an McpError. Undo
 * history is set only after the journal is marked as applied, and it is dropped where an undo
 * could no longer be relied on.
 */
#include "domain_organize/organize_run.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "domain_organize/index_filter_evaluator.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_search/text_util.h"
#include "organize_steps.h"
#include "organize_texts.h"

namespace orvane::domain::organize {

namespace {

using infra::database::Connection;
using infra::database::DbError;
using mutation::MutError;
using mutation::MutErrorKind;

constexpr std::string_view kLog = "orvane::domain::mutation::organize";
constexpr std::string_view kToolLog = "orvane::mcp::collection_ops::organize";

McpError invalid(std::string_view text) { return McpError{kMcpInvalidParams, std::string(text), std::nullopt}; }

// The detail goes to the log only; the client gets a fixed text.
McpError db_read_failed(const std::string& error) {
  logging::record(logging::Level::Warn, kLog, "organize: DB 読取に失敗 (安全側で拒否)", {{"error", error}});
  return mut_error_to_mcp(MutError{MutErrorKind::Internal, texts::kDbReadFailed, std::nullopt});
}

// A refusal is a successful call with a negative answer, so it is a reply and not an McpError. It
// has no per-op results, just the failed op, its code and perhaps a hint.
OrganizeReply rejected(std::size_t op_index, OrganizeErrorCode code, std::optional<std::string_view> hint = {}) {
  OrganizeReply reply;
  reply.failed_op = failed_op_number(op_index);
  reply.code = code;
  if (hint) reply.hint = std::string(*hint);
  return reply;
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || search::trim_unicode_whitespace(*text).empty();
}

// Names the first missing field of a create, ref before name: with both blank the answer is the
// ref hint. Other ops get the general text.
std::string_view parse_hint(const OrganizeOpArgs& args) {
  std::string_view op = search::trim_unicode_whitespace(args.op);
  if (op == "create_folder" || op == "create_collection") {
    if (is_blank(args.ref)) return texts::kRefHint;
    if (is_blank(args.name)) return texts::kNameHint;
  }
  return texts::kGenericHint;
}

// Decides whether load_tree reads the members of each collection. Each op whose planning reads or
// edits items must be listed, or the planner would take full collections for empty ones. A call
// that only renames skips those reads.
bool needs_items(const std::vector<OrganizeOp>& ops) {
  for (const OrganizeOp& op : ops) {
    if (std::holds_alternative<TransferOp>(op) || std::holds_alternative<MergeOp>(op) ||
        std::holds_alternative<RemoveMatchingOp>(op) || std::holds_alternative<KeepMatchingOp>(op) ||
        std::holds_alternative<SortItemsOp>(op)) {
      return true;
    }
  }
  return false;
}

// Every folder, then every collection and smart collection, each in the
// tree's own order.
Result<ShadowTree, DbError> load_tree(infra::database::Db& db, bool with_items) {
  struct Row {
    std::int64_t id;
    std::string uuid;
    std::string name;
    std::optional<std::int64_t> parent;
    NodeClass kind;
    bool locked;
  };
  // The rows are copied out here; the members of each collection are read later, outside this
  // callback.
  auto rows = infra::database::db::with_core(db, [&](Connection& c) -> Result<std::vector<Row>, DbError> {
    std::vector<Row> out;
    ORVANE_TRY_ASSIGN(auto folders, c.prepare("SELECT id, COALESCE(uuid, ''), name, parent_folder_id FROM list_folders "
                                          "ORDER BY sort_order, name"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, folders.step());
      if (!row) break;
      Row r{0, {}, {}, {}, NodeClass::Folder, false};
      ORVANE_TRY_ASSIGN(r.id, folders.get_i64(0));
      ORVANE_TRY_ASSIGN(r.uuid, folders.get_text(1));
      ORVANE_TRY_ASSIGN(r.name, folders.get_text(2));
      ORVANE_TRY_ASSIGN(r.parent, folders.get_opt_i64(3));
      out.push_back(std::move(r));
    }
    // Archived lists and lists of other kinds never enter the tree, so an op that refers to one is
    // refused as not found.
    ORVANE_TRY_ASSIGN(auto lists, c.prepare("SELECT id, uuid, kind, name, parent_folder_id, locked FROM lists "
                                        "WHERE kind IN ('collection', 'smart') AND archived_at IS NULL "
                                        "ORDER BY sort_order, name"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, lists.step());
      if (!row) break;
      Row r{0, {}, {}, {}, NodeClass::Collection, false};
      ORVANE_TRY_ASSIGN(r.id, lists.get_i64(0));
      ORVANE_TRY_ASSIGN(r.uuid, lists.get_text(1));
      ORVANE_TRY_ASSIGN(auto kind, lists.get_text(2));
      r.kind = kind == "smart" ? NodeClass::Smart : NodeClass::Collection;
      ORVANE_TRY_ASSIGN(r.name, lists.get_text(3));
      ORVANE_TRY_ASSIGN(r.parent, lists.get_opt_i64(4));
      ORVANE_TRY_ASSIGN(auto locked, lists.get_i64(5));
      r.locked = locked != 0;
      out.push_back(std::move(r));
    }
    return out;
  });
  ORVANE_TRY(rows);
  // Rows name their parent by database id, but the tree is keyed by uuid, so the ids have to be
  // translated. Folders come first in the rows, yet a folder may precede its own parent; the map
  // is therefore complete before the first node is built.
  std::unordered_map<std::int64_t, std::string> folder_uuid;
  for (const Row& r : *rows) {
    if (r.kind == NodeClass::Folder) folder_uuid.emplace(r.id, r.uuid);
  }
  ShadowTree tree;
  for (const Row& r : *rows) {
    ShadowNode node;
    node.key = StoredNode{r.uuid};
    node.name = r.name;
    if (r.parent) {
      // A parent id that matches no folder leaves the node at the top level.
      if (auto found = folder_uuid.find(*r.parent); found != folder_uuid.end()) node.parent = StoredNode{found->second};
    }
    node.db_id = static_cast<std::int32_t>(r.id);
    node.locked = r.locked;
    node.kind = r.kind;
    // Smart collections get no member list, because the planner asks the evaluator for their
    // items.
    if (with_items && r.kind == NodeClass::Collection) {
      auto items = mutation::list_item_keys(db, static_cast<std::uint32_t>(r.id));
      ORVANE_TRY(items);
      for (const auto& [library, file] : *items) {
        ItemKey key{static_cast<std::int32_t>(library), file};
        // List and set must hold the same keys; the planner reads order from one and membership
        // from the other.
        node.items.push_back(key);
        node.item_set.insert(key);
      }
    }
    tree.insert(std::move(node));
  }
  return tree;
}

// The numbered references of every op, in call order, resolved once.
Result<RefNumberMap, McpError> prefetch_numbers(OrganizeHost& host, const std::vector<OrganizeOpArgs>& ops) {
  RefNumberMap numbers;
  auto note = [&](const std::string& written) -> Result<void, McpError> {
    const std::string text(search::trim_unicode_whitespace(written));
    // Labels belong to creates of this call and have no number yet, so they are left to the
    // planner. Text already in the map is not asked for again.
    if (text.empty() || text.front() == '$' || numbers.count(text)) return {};
    auto resolved = host.resolve_number(text);
    if (!resolved) {
      // An unknown number is no failure at this point. It is left out of the map, and the planner
      // then refuses the op that uses it, with that op's index. Any other lookup error ends the
      // whole call, so that an unreadable index is not mistaken for a missing node.
      if (resolved.error() == RefLookupError::NotFound) return {};
      logging::record(logging::Level::Warn, kToolLog, "MCP organize: op-index の解決が想定外に失敗 (不存在と区別して拒否)",
                      {{"error", "op-index unavailable"}});
      return unexpected(McpError{kMcpInternalError, std::string(texts::kIndexReadFailed), std::nullopt});
    }
    // A number that belongs to something other than a folder or list is left out too and ends as
    // not found.
    if (resolved->node_class != ResolvedRef::Class::Other) numbers.emplace(text, StoredNode{resolved->uuid});
    return {};
  };
  for (const OrganizeOpArgs& args : ops) {
    // Together with sources below, these are the fields the planner resolves. A reference field
    // added to an op has to be added here as well, or its numbers will not be found.
    for (const auto* field : {&args.target, &args.new_parent, &args.parent, &args.source}) {
      if (!*field) continue;
      if (auto noted = note(**field); !noted) return unexpected(noted.error());
    }
    if (args.sources) {
      for (const std::string& text : *args.sources) {
        if (auto noted = note(text); !noted) return unexpected(noted.error());
      }
    }
  }
  return numbers;
}

std::uint32_t capped(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// What the batch left behind that the reply needs. The created rows are keyed by op index, not by
// step.
struct Applied {
  bool undo_available = false;
  bool tags_created = false;
  std::map<std::size_t, CreatedRow> created;
  std::vector<std::uint32_t> scratch_counts;  // per step
};

// The plan as one journalled change; a refusal found now is a rejected reply.
Result<Applied, std::variant<OrganizeReply, McpError>> apply_plan(OrganizeServices& services, OrganizeHost& host,
                                                                 search_index::IndexAccess& access,
                                                                 const OrganizePlan& plan) {
  // The journal is opened before any step runs, so that an interrupted batch leaves a record to
  // recover from.
  auto session = mutation::begin_journal(services.db);
  if (!session) return unexpected(db_read_failed(session.error().display()));
  session->voice = mutation::StepVoice::Organize;
  // Shared by all steps and read back after the run, so it must live until the last step has run
  // or been taken back.
  BatchShared shared{services.db, *session, &access, &host, {}, 1, false};
  std::vector<std::unique_ptr<mutation::BatchStep>> steps;
  // The same steps as above by concrete type, since the batch runner takes the base class while
  // seqs and records are needed here. Both vectors use the same index; the pointers stay valid as
  // long as steps owns the objects.
  std::vector<OrganizeBatchStep*> typed;
  for (const OrganizeStep& step : plan.steps) {
    auto made = std::make_unique<OrganizeBatchStep>(shared, step);
    typed.push_back(made.get());
    steps.push_back(std::move(made));
  }
  // Planning only checked the tokens; they are spent here, right before the first step. At this
  // point no step has run, so a refusal needs nothing but an empty journal. It names op index 0,
  // because the code alone does not tell which op was meant.
  if (auto refused = host.spend_confirm_tokens(plan.confirmations)) {
    if (auto cleared = mutation::clear_journal(services.db, *session); !cleared) {
      logging::record(logging::Level::Warn, kLog, "organize: トークン不一致後の journal クリアに失敗",
                      {{"error", cleared.error().display()}});
    }
    return unexpected(rejected(0, *refused));
  }
  auto ran = mutation::run_batch_steps(steps);
  if (!ran) {
    const mutation::BatchFailure& failure = ran.error();
    logging::record(logging::Level::Warn, kLog, "MCP organize: 実行失敗",
                    {{"code", (failure.partial ? "batch-partial-rollback-failed (step " : "batch-step-failed (step ") +
                                  std::to_string(failure.step) + ")"}});
    // Partial means that at least one step could not be taken back.
    if (failure.partial) {
      // Recovery at the next start must take back only what is still
      // applied: forget the rows of every step already taken back.
      std::vector<std::uint32_t> forget;
      // Goes up to and including the failing step; later ones never ran. If step 3 fails and only
      // step 1 could not be taken back, the rows of steps 0, 2 and 3 are forgotten and those of
      // step 1 stay. The binary search needs unrecovered_steps in ascending order.
      for (std::size_t k = 0; k <= failure.step && k < typed.size(); ++k) {
        if (std::binary_search(failure.unrecovered_steps.begin(), failure.unrecovered_steps.end(), k)) continue;
        forget.insert(forget.end(), typed[k]->seqs().begin(), typed[k]->seqs().end());
      }
      if (auto dropped = mutation::journal_forget_ops(services.db, *session, forget); !dropped) {
        logging::record(logging::Level::Error, kLog, "organize: 補償済み op の journal 除去に失敗",
                        {{"error", dropped.error().display()}});
      }
      // Earlier undo records describe a state the half-reverted data no longer matches.
      services.history.clear();
      return unexpected(mut_error_to_mcp(MutError{MutErrorKind::Partial, texts::kPartialRollback, std::nullopt}));
    }
    // Everything was taken back, so the journal has nothing left to recover and the undo history
    // stays. A failed clear is only logged; the caller still gets the error of the batch.
    if (auto cleared = mutation::clear_journal(services.db, *session); !cleared) {
      logging::record(logging::Level::Warn, kLog, "organize: 失敗バッチの journal クリアに失敗 (起動時復帰で回収)",
                      {{"error", cleared.error().display()}});
    }
    if (failure.busy) return unexpected(mut_error_to_mcp(*failure.busy));
    return unexpected(mut_error_to_mcp(MutError{MutErrorKind::RolledBack, texts::kRolledBack, std::nullopt}));
  }
  Applied out;
  out.created = shared.created;
  out.tags_created = shared.tags_created;
  // One entry per step, also for steps that sort nothing there, so build_reply can index the list
  // by step number.
  for (OrganizeBatchStep* step : typed) out.scratch_counts.push_back(step->scratch_sorted_count());
  std::vector<mutation::OpRecord> records;
  for (OrganizeBatchStep* step : typed) records.insert(records.end(), step->records().begin(), step->records().end());
  // A call that changed nothing makes no undo step, and leaves the user's
  // last change within reach of undo.
  if (!shared.scratch_sorted && std::none_of(records.begin(), records.end(), mutation::changes_something)) {
    if (auto cleared = mutation::clear_journal(services.db, *session); !cleared) {
      logging::record(logging::Level::Warn, kLog, "organize: 何も変わらなかった変更の journal クリアに失敗 (起動時復帰で回収)",
                      {{"error", cleared.error().display()}});
    }
    return out;
  }
  // The batch counts as done once this mark is written. Without it, start-up recovery would take
  // the finished change back, so the fallback is to clear the journal. If that works the change
  // stands, but without an undo.
  if (auto marked = mutation::set_journal_state(services.db, *session, mutation::JournalState::Applied); !marked) {
    logging::record(logging::Level::Error, kLog, "organize: 完了マークの書込に失敗 — journal 破棄を試行",
                    {{"error", marked.error().display()}});
    if (auto cleared = mutation::clear_journal(services.db, *session); !cleared) {
      logging::record(logging::Level::Error, kLog, "organize: journal 破棄にも失敗 — 同期補償してエラー返却",
                      {{"error", cleared.error().display()}});
      bool all_back = true;
      std::vector<std::uint32_t> taken_back;
      // Goes backwards, because a later step may rest on an earlier one, such as a move into a
      // folder created before it. Three steps are visited as 2, 1, 0. A step that fails to go back
      // does not stop the rest, and only the rows of those taken back are forgotten.
      for (std::size_t k = steps.size(); k-- > 0;) {
        if (auto back = steps[k]->compensate((*ran)[k]); !back) {
          all_back = false;
          logging::record(logging::Level::Error, kLog, "organize: 同期補償に失敗",
                          {{"step", std::to_string(k)}, {"error", back.error()}});
        } else {
          taken_back.insert(taken_back.end(), typed[k]->seqs().begin(), typed[k]->seqs().end());
        }
      }
      // The journal still says "applying": the start-up recovery must not
      // take back a second time what was just taken back.
      if (auto dropped = mutation::journal_forget_ops(services.db, *session, taken_back);
          !dropped) {
        logging::record(logging::Level::Error, kLog, "organize: 補償済み op の journal 除去に失敗",
                        {{"error", dropped.error().display()}});
      }
      // With every step taken back the data is as it was before the call, so the earlier undo
      // history still fits and is kept.
      if (all_back) return unexpected(mut_error_to_mcp(MutError{MutErrorKind::Internal, texts::kUndoJournalFailed, {}}));
      services.history.clear();
      return unexpected(mut_error_to_mcp(MutError{MutErrorKind::Partial, texts::kPartialRollback, std::nullopt}));
    }
    services.history.clear();
    return out;
  }
  if (shared.scratch_sorted) {
    // The Scratch order is not journalled: an undo could not give it back.
    services.history.clear();
  } else {
    services.history.set(std::move(records));
    out.undo_available = true;
  }
  return out;
}

// Finds the number the caller used for a node by searching the map for its key. A node reached
// only through a label gives no value. Text made of digits and hyphens, like "12-3", is returned
// as written; other text gives an empty string, so the caller learns that the node was known but
// gets no number.
std::optional<std::string> known_index_of(const RefNumberMap& numbers, const NodeKey& key) {
  for (const auto& [text, named] : numbers) {
    if (named != key) continue;
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    return digits ? text : std::string();
  }
  return std::nullopt;
}

OrganizeReply build_reply(OrganizeHost& host, const std::vector<OrganizeOp>& ops, const OrganizePlan& plan,
                          const RefNumberMap& numbers, const Applied& applied) {
  OrganizeReply reply;
  // A result is made for each op up front, so results and ops share their index from here on.
  for (const OrganizeOp& op : ops) {
    OrganizeOpResult result;
    result.op = std::string(organize_op_kind_name(op));
    reply.results.push_back(std::move(result));
  }
  for (std::size_t s = 0; s < plan.steps.size(); ++s) {
    const OrganizeStep& step = plan.steps[s];
    // Only the flagged step fills in the result. For a merge that is the add; its later deletes
    // would otherwise overwrite the target index with that of a source.
    if (!step.first_of_op || step.op_index >= ops.size()) continue;
    OrganizeOpResult& result = reply.results[step.op_index];
    std::visit(
        [&](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          // The branches are chosen at compile time. An action type without a branch compiles and
          // leaves the result with just the op name.
          if constexpr (std::is_same_v<A, RenameAction>) {
            result.target_index = known_index_of(numbers, a.target);
            result.applied_name = sanitize_display_name(a.applied_name);
          } else if constexpr (std::is_same_v<A, MoveAction> || std::is_same_v<A, DeleteAction>) {
            result.target_index = known_index_of(numbers, a.target);
          } else if constexpr (std::is_same_v<A, CreateAction>) {
            result.applied_name = sanitize_display_name(a.applied_name);
          } else if constexpr (std::is_same_v<A, SortChildrenAction>) {
            // Sorting the top level has no parent, so the result shows a count but no target
            // index.
            if (a.parent) result.target_index = known_index_of(numbers, *a.parent);
            result.sorted = a.child_count;
          } else if constexpr (std::is_same_v<A, AddItemsAction>) {
            result.target_index = known_index_of(numbers, a.target);
            result.added = capped(a.added.size());
            result.matched = a.matched;
            result.skipped_duplicates = a.skipped_duplicates;
          } else if constexpr (std::is_same_v<A, RemoveItemsAction>) {
            result.target_index = known_index_of(numbers, a.target);
            result.removed = capped(a.removed.size());
            result.matched = a.matched;
            result.warnings = a.left_alone;
          } else if constexpr (std::is_same_v<A, SortItemsAction>) {
            result.target_index = known_index_of(numbers, a.target);
            result.sorted = capped(a.items.size());
          } else if constexpr (std::is_same_v<A, SmartUpdateAction>) {
            result.target_index = known_index_of(numbers, a.target);
          } else if constexpr (std::is_same_v<A, SortScratchAction>) {
            // Known only after the run, so it comes from the step's own count and not from the
            // plan.
            result.sorted = s < applied.scratch_counts.size() ? applied.scratch_counts[s] : 0;
          }
        },
        step.action);
  }
  // The change is announced before the new rows' numbers are asked for. If the host has no number
  // for one yet, the result says so with index_pending and the call still succeeds.
  host.announce_changed(applied.tags_created);
  for (const auto& [op_index, row] : applied.created) {
    if (op_index >= ops.size()) continue;
    const auto* create = std::get_if<CreateOp>(&ops[op_index]);
    // Folders and lists have separate prefixes, so the kind of the create op decides which key the
    // host is asked for.
    const std::string key = (create && !create->is_collection ? "folder:" : "list:") + row.uuid;
    auto number = host.number_of(key);
    if (!number) {
      reply.results[op_index].index_pending = true;
      logging::record(logging::Level::Warn, kToolLog, "organize: op-index の逆引きに失敗 (index_pending で返す)",
                      {{"ref_id", key}});
    } else {
      reply.results[op_index].index = *number;
    }
  }
  reply.ok = true;
  // Counts ops, not steps: a merge that deletes two sources is three steps but one op.
  reply.applied_ops = capped(ops.size());
  reply.undo_available = applied.undo_available;
  return reply;
}

}  // namespace

// Optional values are left out when absent, not written as null, while a count of 0 is written. So
// a missing "added" means that the op adds nothing by nature, and 0 means that it found nothing
// new.
json::Json organize_reply_json(const OrganizeReply& reply) {
  json::Json out = json::Json::object();
  out["ok"] = reply.ok;
  json::Json results = json::Json::array();
  for (const OrganizeOpResult& r : reply.results) {
    json::Json item = json::Json::object();
    item["op"] = r.op;
    if (r.target_index) item["target_index"] = *r.target_index;
    if (r.index) item["index"] = *r.index;
    if (r.index_pending) item["index_pending"] = *r.index_pending;
    if (r.applied_name) item["applied_name"] = *r.applied_name;
    if (r.added) item["added"] = *r.added;
    if (r.removed) item["removed"] = *r.removed;
    if (r.skipped_duplicates) item["skipped_duplicates"] = *r.skipped_duplicates;
    if (r.matched) item["matched"] = *r.matched;
    if (r.sorted) item["sorted"] = *r.sorted;
    if (!r.warnings.empty()) item["warnings"] = r.warnings;
    results.push_back(std::move(item));
  }
  out["results"] = std::move(results);
  out["applied_ops"] = reply.applied_ops;
  out["undo_available"] = reply.undo_available;
  if (reply.failed_op) out["failed_op"] = *reply.failed_op;
  if (reply.code) out["code"] = std::string(organize_error_code_name(*reply.code));
  if (reply.hint) out["hint"] = *reply.hint;
  return out;
}

namespace {

Result<OrganizeReply, McpError> run(OrganizeServices& services, OrganizeHost& host, ItemFilterEvaluator* injected,
                                    const std::vector<OrganizeOpArgs>& ops) {
  // Numbers are needed unless every op names a system collection.
  const bool numbers_needed = std::any_of(ops.begin(), ops.end(), [](const OrganizeOpArgs& op) {
    return is_blank(op.system_collection);
  });
  // An empty call passes this test, since any_of is false for an empty list, and gets the message
  // about missing ops below.
  if (numbers_needed && !host.op_index_available()) return unexpected(invalid(texts::kOpIndexDisabled));
  if (ops.empty()) return unexpected(invalid(texts::kNoOps));
  if (ops.size() > kMaxOpsPerCall) return unexpected(invalid(texts::kTooManyOps));
  if (host.shutting_down()) return unexpected(invalid(texts::kShuttingDown));

  // Held until the function returns, so the tree loaded below is not changed by another holder of
  // the gate before the plan is applied.
  auto gate = services.gate.exclusive();
  host.change_started();
  // Reports the end of the change on every return below. It is declared after the gate and thus
  // destroyed before it, so change_finished runs while the gate is still held.
  struct Finish {
    OrganizeHost& host;
    ~Finish() { host.change_finished(); }
  } finish{host};

  std::vector<OrganizeOp> parsed;
  parsed.reserve(ops.size());
  // All ops are parsed before anything is read or changed, so one malformed op refuses the whole
  // call, even if those before it are fine.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto op = parse_organize_op(ops[i], i);
    if (!op) {
      const OrganizeErrorCode code = op.error().code;
      if (code == OrganizeErrorCode::InvalidArguments) return rejected(i, code, parse_hint(ops[i]));
      return rejected(i, code);
    }
    parsed.push_back(std::move(*op));
  }

  // Held through planning and apply so no rebuild swaps the index under the
  // call; every index read inside uses this access instead of taking the
  // guard a second time on this thread.
  std::optional<search_index::IndexAccess> access;
  {
    // A call that may create UCS tags edits the live tag index in place.
    const bool edits_tags = std::any_of(parsed.begin(), parsed.end(), [](const OrganizeOp& op) {
      const auto* smart = std::get_if<SmartUpdateOp>(&op);
      return smart != nullptr && smart->ucs_tags && !smart->ucs_tags->empty();
    });
    auto read = edits_tags ? services.index.edit() : services.index.read();
    if (!read) return unexpected(db_read_failed(read.error()));
    access.emplace(std::move(*read));
  }
  auto numbers = prefetch_numbers(host, ops);
  ORVANE_TRY(numbers);
  auto tree = load_tree(services.db, needs_items(parsed));
  if (!tree) return unexpected(db_read_failed(tree.error().display()));
  // Works on the access held above, so it must not be used once that is reset. The clock gives
  // milliseconds, with times before 1970 held at 0.
  IndexFilterEvaluator on_index(services.db, services.index, *access, [] { return std::max<std::int64_t>(0, now_unix_secs()) * 1000; });
  ItemFilterEvaluator& evaluator = injected != nullptr ? *injected : on_index;
  auto plan = plan_organize(host, evaluator, *tree, *numbers, parsed);
  if (!plan) {
    const auto& refused = plan.error();
    return refused.hint ? rejected(refused.op_index, refused.code, *refused.hint) : rejected(refused.op_index, refused.code);
  }
  auto applied = apply_plan(services, host, *access, *plan);
  // Released as soon as the plan is applied, whether or not it worked, so the host calls in
  // build_reply run without the index held.
  access.reset();
  if (!applied) {
    // A refusal found while applying is still a normal reply; only the other alternative is an
    // error of the call.
    if (auto* reply = std::get_if<OrganizeReply>(&applied.error())) return std::move(*reply);
    return unexpected(std::get<McpError>(applied.error()));
  }
  return build_reply(host, parsed, *plan, *numbers, *applied);
}

}  // namespace

// Without an evaluator of the caller's own, filters are evaluated on the index.
Result<OrganizeReply, McpError> run_organize(OrganizeServices& services, OrganizeHost& host,
                                             const std::vector<OrganizeOpArgs>& ops) {
  return run(services, host, nullptr, ops);
}

// Same run with the caller's evaluator in place of the index one. It is held by reference and must
// live until the call returns.
Result<OrganizeReply, McpError> run_organize(OrganizeServices& services, OrganizeHost& host,
                                             ItemFilterEvaluator& evaluator, const std::vector<OrganizeOpArgs>& ops) {
  return run(services, host, &evaluator, ops);
}

}  // namespace orvane::domain::organize
