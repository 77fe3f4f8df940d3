// orvane_ucs_autotag: the target libraries, one journalled run over them,
// the index refresh, and the counts.
#include "ucs_autotag_tool.h"

#include <algorithm>
#include <mutex>

#include "base/logging.h"
#include "domain_change_events/ucs_autotag_run.h"
#include "database/catalogue_attempts.h"
#include "database/libraries.h"
#include "base/result.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/ucs_autotag.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/query_scope.h"
#include "mcp/list_bounds.h"
#include "mcp/tool_routes.h"
#include "scan/scan_coordinator.h"
#include "schema_fields.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
namespace dbs = infra::database;

namespace {

// Runs UCS auto-tagging over a set of libraries and answers with counts. The route decodes the
// arguments and runs the body in a frame without the gate, because the body takes the gate's
// shared side itself for each attempt. The body turns the scope into library ids, narrows them to
// the active library set, hands them to the run together with the shared undo history, and builds
// the reply. A busy error leads back to the route's attempt loop, which starts the body afresh.
constexpr std::string_view kResolveFailed = "failed to resolve the scope";

// No row gives an empty optional and a failed read gives an error. The caller needs the two apart:
// the first is answered as invalid parameters, the second as an internal error.
Result<std::optional<std::uint32_t>, dbs::DbError> organizing_folder_id(dbs::Db& db, const std::string& uuid) {
  return dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::optional<std::uint32_t>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM organizing_folders WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::uint32_t>();
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(id));
  });
}

// The libraries the entries name, in the order of first appearance.
Result<std::vector<std::uint32_t>, mcp::McpError> libraries_of(dbs::Db& db,
                                                               const std::vector<ce::OpIndexTarget>& targets) {
  // Used wherever a number resolved to a target whose library or folder can no longer be found.
  const auto gone = [] {
    return mcp::invalid_params("the referenced item no longer exists; ask the user to check the number");
  };
  std::vector<std::uint32_t> ids;
  // Keeps the first position of an id and ignores repeats. Naming library 5 and then a folder that
  // holds 3, 5 and 8 gives 5, 3, 8, so no library is handed to the run twice.
  auto add = [&ids](std::uint32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  using K = ce::OpIndexTarget::Kind;
  for (const auto& t : targets) {
    if (t.kind == K::Library) {
      auto id = domain::search::library_id_by_uuid(db, t.uuid);
      if (!id) return unexpected(mcp::internal_error(kResolveFailed, id.error()));
      if (!*id) return unexpected(gone());
      add(**id);
    } else if (t.kind == K::OrganizingFolder) {
      auto folder = organizing_folder_id(db, t.uuid);
      if (!folder) return unexpected(mcp::internal_error(kResolveFailed, folder.error().display()));
      if (!*folder) return unexpected(gone());
      auto inside = domain::search::organizing_folder_scope_ids(db, **folder);
      if (!inside) return unexpected(mcp::internal_error(kResolveFailed, inside.error().display()));
      // The folder's id and its contents come from separate reads, so the folder can vanish in
      // between; that is answered like a folder not found at all.
      if (!*inside) return unexpected(gone());
      for (auto id : **inside) add(id);
    } else {
      // One target of another kind refuses the whole call, even when earlier entries were valid.
      // Nothing has been tagged at this point.
      return unexpected(mcp::invalid_params(
          "scope_index for UCS auto-tagging accepts library-tree numbers pointing at whole libraries or organizing "
          "folders only (not subfolders, tags or collections)"));
    }
  }
  return ids;
}

Result<std::vector<std::uint32_t>, mcp::McpError> every_library(dbs::Db& db) {
  auto list = dbs::load_library_list(db);
  if (!list) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP ucs_autotag: ライブラリ一覧の取得に失敗",
                    {{"error", list.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, "ucs autotag failed", std::nullopt});
  }
  std::vector<std::uint32_t> ids;
  for (const auto& e : list->entries) ids.push_back(e.id);
  // A library whose catalogue cannot be opened is still registered: the run
  // counts it as failed rather than leaving it out unseen.
  for (const auto& u : list->unavailable) ids.push_back(u.id);
  // The sort must come first because std::unique drops only neighbouring repeats. Entries 7 and 2
  // with an unavailable 7 become 2, 7.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The gate's shared side for the whole run: other changing tools wait, the
// reading tools go on answering.
class SharedGate {
 public:
  // A null gate is accepted and makes both locking and unlocking do nothing.
  explicit SharedGate(mcp::ToolGate* gate) : gate_(gate) {
    if (gate_) gate_->lock_shared();
  }
  ~SharedGate() {
    if (gate_) gate_->unlock_shared();
  }
  // A copy would unlock the shared side a second time for a single lock.
  SharedGate(const SharedGate&) = delete;
  SharedGate& operator=(const SharedGate&) = delete;

 private:
  // Borrowed, not owned: the gate has to outlive this object.
  mcp::ToolGate* gate_;
};

// One run at a time: two runs would share the gate's shared side.
std::mutex& run_mutex() {
  static std::mutex m;
  return m;
}

mcp::BodyOutcome ucs_autotag_body(const shell::AppHandle& app, mcp::ToolGate* gate, const UcsAutotagArgs& args) {
  // Goes only into the activity detail: two entries give "2 node(s)", an omitted scope gives
  // "all".
  const std::string scope_text =
      args.scope_index ? std::to_string(args.scope_index->size()) + " node(s)" : std::string("all");
  if (args.scope_index) {
    // Checked before the gate and the run mutex, so an overlong list is refused without waiting
    // for a run in progress.
    if (auto over = mcp::over_list_bound("scope_index", args.scope_index->size())) return unexpected(std::move(*over));
  }
  // Locals are destroyed in reverse order, so the run mutex is released before the gate's shared
  // side. A call waiting for the mutex already holds that shared side.
  SharedGate shared(gate);
  std::lock_guard one_run(run_mutex());
  if (args.scope_index && args.scope_index->empty()) {
    return unexpected(mcp::invalid_params(
        "scope_index must not be an empty array; omit it entirely to process ALL libraries"));
  }
  auto db = required_db(app);
  ORVANE_TRY(db);
  auto index = required_index(app);
  ORVANE_TRY(index);
  std::vector<std::uint32_t> ids;
  std::vector<std::string> warnings;
  if (args.scope_index) {
    auto targets = resolve_scope_index_refs(app, *args.scope_index);
    ORVANE_TRY(targets);
    auto named = libraries_of(**db, *targets);
    ORVANE_TRY(named);
    ids = std::move(*named);
    // A node that holds no sound is said, as every tool that takes a scope says it.
    auto nodes = tree_scope_nodes(app, *args.scope_index);
    ORVANE_TRY(nodes);
    warnings = tree_scope_warnings(app, *nodes);
  } else {
    auto all = every_library(**db);
    ORVANE_TRY(all);
    ids = std::move(*all);
  }
  // Bounded by the active library set, as every scope of the assistant's
  // tools is: a library it hides is left out, and one named is said.
  auto in_set = domain::search::library_set_member_ids(**db);
  // An empty optional inside a successful result means there is nothing to filter by, which
  // differs from a set without members: that one removes every id.
  if (!in_set) return unexpected(mcp::internal_error(kResolveFailed, in_set.error()));
  std::size_t hidden = 0;
  if (*in_set) {
    const auto& members = **in_set;
    // With ids 2, 5 and 9 and members 5 and 9, library 2 is dropped and hidden becomes 1. When
    // every id is dropped, the run is still called, with an empty list.
    hidden = std::erase_if(ids, [&](std::uint32_t id) { return std::find(members.begin(), members.end(), id) == members.end(); });
  }
  // This is the same history the undo tool looks up, which is how orvane_undo reaches this run.
  auto history = shared_undo_history(app);
  auto ran = domain::change_events::run_outside_ucs_autotag(
      app, **db, **index, *history, ids, domain::mutation::UcsJournalMode::AlwaysRecord, [] { return false; });
  // The conversion keeps the error code, which the route compares with the busy code to decide on
  // another attempt.
  if (!ran) return unexpected(to_mcp_error(ran.error()));
  // Points into ran, which therefore has to stay alive and unmoved until the reply is built.
  const domain::mutation::UcsAutotagOutcome* run = &ran->outcome;
  // Unlike the error above, this one arrives after the tags were written. The message has to say
  // so, or the caller could take the call for one that changed nothing.
  if (ran->rebuild_failed) {
    return unexpected(mcp::McpError{
        mcp::kInternalError,
        "index rebuild failed after tagging (the tags are applied; ask the user to re-scan the library in the app to "
        "restore the search index)",
        std::nullopt});
  }
  json::Json reply = json::Json::object();
  reply["target_libraries"] = run->library_count;
  reply["tagged_files"] = run->tagged_files;
  reply["created_tags"] = run->created_tags;
  reply["new_attachments"] = run->new_attachments;
  reply["libraries_failed"] = run->failed_count;
  // Hidden libraries are mentioned only for a named scope; without one, the narrowing to the
  // active set is silent. The number counts libraries, not entries, so one folder with three
  // hidden libraries reports 3.
  if (args.scope_index && hidden > 0)
    warnings.push_back(std::to_string(hidden) + (hidden == 1 ? " library named is" : " libraries named are") +
                       " outside the active library set and " + (hidden == 1 ? "was" : "were") + " left out");
  if (!warnings.empty()) reply["warnings"] = std::move(warnings);
  std::string detail = "scope=" + scope_text + " libs=" + std::to_string(run->library_count) +
                       " tagged=" + std::to_string(run->tagged_files) + " new_tags=" +
                       std::to_string(run->created_tags) + " new_pairs=" + std::to_string(run->new_attachments) +
                       " failed=" + std::to_string(run->failed_count);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace

mcp::ToolRoute ucs_autotag_route(const shell::AppHandle& app) {
  // The application handle is captured by value, so the stored route does not depend on the
  // reference passed in.
  return [app](mcp::McpHandler& handler, const json::Json* arguments) -> mcp::ToolOutcome {
    mcp::ArgReader reader(arguments);
    if (reader.shape_error()) {
      return unexpected(mcp::invalid_params(std::string(mcp::kDecodeFailurePrefix) + *reader.shape_error()));
    }
    auto args = ucs_autotag_args().decode(reader);
    if (!args) return unexpected(mcp::invalid_params(std::string(mcp::kDecodeFailurePrefix) + args.error()));
    // The gate is removed from a copy of the dependencies, so the handler's own keep it and the
    // pointer below is still the real gate. If the frame kept it too, the gate would be taken by
    // both the frame and the body.
    mcp::McpDeps ungated = handler.deps();
    ungated.gate.reset();
    mcp::ToolGate* gate = handler.deps().gate.get();
    return mcp::run_in_frame(ungated, "orvane_ucs_autotag", mcp::ToolClass::Changing, [&] {
      // A catalogue another program holds is waited for with the gate let go.
      mcp::BodyOutcome out = unexpected(mcp::McpError{mcp::kInternalError, std::string(), std::nullopt});
      // Each attempt runs the whole body again, resolving the scope anew, and its shared lock is
      // released before the lambda returns. The outcome of the last attempt is what the caller
      // gets, including a busy error that persists.
      infra::database::run_in_attempts([&] {
        out = ucs_autotag_body(app, gate, *args);
        // Only a busy error asks for another attempt; a success or a different error ends the
        // loop.
        return !out && out.error().code == domain::mutation::kMcpBusy;
      });
      return out;
    });
  };
}

// The assistant relies on this text, so it must follow the code: the accepted targets are decided
// in libraries_of, and the reply keys and the treatment of hidden libraries in ucs_autotag_body.
const std::string_view kUcsAutotagDescription =
    "Runs UCS auto-tagging: every file whose scanned UCS metadata names a category gets a \"UCS > Category > "
    "SubCategory\" tag derived from its own metadata; missing tag nodes are created, only the leaf is attached, "
    "and it is idempotent (already-tagged files are no-ops).\n"
    "It is the same operation as the app's UCS auto-tagging dialog: it only adds tag assignments and never "
    "modifies the audio files.\n"
    "Target: omit scope_index for ALL libraries (the default; with a library set active, all libraries of that "
    "set), or pass entries such as { tree: \"library\", "
    "index: \"3\" } naming whole libraries or organizing folders (a folder expands to every library inside it; "
    "a library the active set hides is left out and said in warnings). "
    "Subfolder numbers like \"3-02\", tag or collection numbers are rejected — auto-tagging is a per-library "
    "operation. The numbers only mean something while the user has the operation index enabled; never invent "
    "them.\n"
    "Runs synchronously and rebuilds the search index at the end, so it can take a while on large libraries — "
    "tell the user before running it on everything.\n"
    "Returns aggregate counts only: { target_libraries, tagged_files, created_tags, new_attachments, "
    "libraries_failed } — new_attachments counts newly attached (file, tag) pairs; libraries_failed counts "
    "libraries skipped because a scan or export was in progress or because of an error (retry later).\n"
    "This counts as the one undoable mutation: orvane_undo reverts the tag ATTACHMENTS only (newly created tag "
    "nodes stay in the tag tree), and running it makes the previous mutation permanent (undo depth is 1).\n"
    "Afterwards the tagged sounds are searchable through UCS tag_ids and counted in orvane_tag_stats's "
    "ucs_tagged_files.\n"
    "Handles are intentionally opaque for confidentiality; reason over aggregate counts and let the user "
    "inspect results in the app UI.";

const ArgTable<UcsAutotagArgs>& ucs_autotag_args() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. An omitted scope_index leaves the optional empty, which the body reads as all
  // libraries.
  static const auto table =
      ArgTable<UcsAutotagArgs>("UcsAutotagArgs", "`orvane_ucs_autotag` の入力。")
          .scope_refs("scope_index", &UcsAutotagArgs::scope_index,
                      "対象ライブラリを操作インデックス番号で指定 (ライブラリツリーのみ)。省略 = 全ライブラリ "
                      "(library_scope \"all\" と同じ慣例)。サブフォルダ番号は不可 (自動タグ付けはライブラリ単位)。"
                      "整理フォルダはその下の全ライブラリに展開される。");
  return table;
}

}  // namespace orvane::mcp_tools
