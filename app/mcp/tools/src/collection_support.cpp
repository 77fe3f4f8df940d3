// The collection tools' shared checks.
#include "collection_support.h"

#include <unordered_set>

#include "base/logging.h"
#include "base/result.h"
#include "domain_change_events/op_index.h"
#include "tree_support_args.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

using infra::database::Connection;
using infra::database::DbError;
namespace ce = domain::change_events;

namespace {

// Decides whether a tool call may act on a collection or folder, and which one it means. An id
// must be in the registry of MCP-created nodes, then its uuid must match the database, then the
// list must be neither smart nor locked; verify_own_node and check_collection_editable run those
// steps in that order. A collection_index takes another path in resolve_item_target, through the
// operation index to a uuid and from there to a list id. Database failures are logged or returned
// as internal errors, while refusals the caller can act on are returned as invalid parameters.
void warn(std::string_view message, std::string_view error) {
  logging::record(logging::Level::Warn, "orvane::mcp::tools", message, logging::Fields{{"error", std::string(error)}});
}

struct ListState {
  std::string uuid;
  std::string kind;
  bool locked = false;
};

// An empty optional means that no live list has this id, which includes an archived one; a DbError
// means the question could not be answered. Callers must keep the two apart.
Result<std::optional<ListState>, DbError> read_list_state(infra::database::Db& db, std::uint32_t id) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<ListState>, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT uuid, kind, locked FROM lists WHERE id = ?1 AND archived_at IS NULL"));
    ORVANE_TRY(st.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return std::optional<ListState>();
    ListState s;
    ORVANE_TRY_ASSIGN(s.uuid, st.get_text(0));
    ORVANE_TRY_ASSIGN(s.kind, st.get_text(1));
    ORVANE_TRY_ASSIGN(auto locked, st.get_i64(2));
    s.locked = locked != 0;
    return std::optional<ListState>(std::move(s));
  });
}

}  // namespace

std::string_view own_kind_label(OwnKind kind) {
  return kind == OwnKind::Collection ? "collection" : "collection_folder";
}

// Works out whether an id means a collection or a folder, using the registry for the choice and
// the database just for the refusal. A missing or blank kind means "infer it", and " Folder " is
// read as "folder".
Result<OwnKind, mcp::McpError> resolve_own_kind(infra::database::Db& db, const McpOwnRegistry& own, std::uint32_t id,
                                                const std::optional<std::string>& kind) {
  std::string wanted = kind ? trim_text(*kind) : std::string();
  for (auto& ch : wanted) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (!wanted.empty() && wanted != "collection" && wanted != "folder") {
    return unexpected(
        mcp::invalid_params_echo("invalid kind (use \"collection\" or \"folder\")", kind ? trim_text(*kind) : ""));
  }
  const bool collection = own.is_own_collection(id);
  const bool folder = own.is_own_folder(id);
  if (wanted == "collection" && collection) return OwnKind::Collection;
  if (wanted == "folder" && folder) return OwnKind::Folder;
  // Collections and folders can share an id, so inference works when exactly one of them is
  // recorded. If 7 is both, the caller must name the kind.
  if (wanted.empty()) {
    if (collection && folder) {
      return unexpected(mcp::invalid_params(
          "ambiguous id (an MCP-created collection and folder share this id); pass kind=\"collection\" or "
          "kind=\"folder\""));
    }
    if (collection) return OwnKind::Collection;
    if (folder) return OwnKind::Folder;
  }
  // Also reached when the named kind is not recorded under this id: kind="folder" with an id
  // recorded just as a collection is refused and does not fall back to the collection.
  const NodeWord word = wanted == "collection" ? NodeWord::Collection
                        : wanted == "folder"   ? NodeWord::Folder
                                               : NodeWord::CollectionOrFolder;
  return unexpected(refuse_unrecorded_node(db, word, id, kNotOwnId));
}

// An id alone does not prove identity, so the uuid recorded in the registry is compared with the
// one stored under that id now. Returns the recorded uuid on a match.
Result<std::string, mcp::McpError> verify_own_node(infra::database::Db& db, McpOwnRegistry& own, OwnKind kind,
                                                   std::uint32_t id) {
  const bool collection = kind == OwnKind::Collection;
  auto recorded = collection ? own.own_collection_uuid(id) : own.own_folder_uuid(id);
  if (!recorded)
    return unexpected(refuse_unrecorded_node(db, collection ? NodeWord::Collection : NodeWord::Folder, id, kNotOwnId));
  auto stored = domain::mutation::collection_node_uuid(db, collection, id);
  // A failed read says nothing about the node, so the registry entry is kept and a later call can
  // try again.
  if (!stored) {
    warn("MCP: 作成物の同一性確認に失敗", stored.error().display());
    return unexpected(mcp::McpError{mcp::kInternalError, "failed to verify the collection/folder", std::nullopt});
  }
  // A missing node, an empty recorded uuid and a different uuid all fail here. The stale entry is
  // then unbound, so the next call with this id is refused as unrecorded.
  if (*stored && !recorded->empty() && **stored == *recorded) return *recorded;
  if (collection)
    own.unbind_own_collection(id);
  else
    own.unbind_own_folder(id);
  return unexpected(mcp::invalid_params(std::string(kOwnNodeGone)));
}

Result<EditableCollection, mcp::McpError> check_collection_editable(infra::database::Db& db, McpOwnRegistry& own,
                                                                    std::uint32_t id) {
  auto uuid = verify_own_node(db, own, OwnKind::Collection, id);
  ORVANE_TRY(uuid);
  auto state = read_list_state(db, id);
  if (!state) {
    warn("MCP: コレクション状態の取得に失敗", state.error().display());
    return unexpected(mcp::McpError{mcp::kInternalError, "failed to inspect collection state", std::nullopt});
  }
  // This state comes from a second read, so the uuid is compared again: a list archived or
  // replaced since verify_own_node is reported as gone.
  if (!*state || (*state)->uuid != *uuid) return unexpected(mcp::invalid_params(std::string(kOwnNodeGone)));
  // Tested before the lock, so a locked smart collection is refused for being rule-driven, which
  // unlocking would not change.
  if ((*state)->kind == "smart") return unexpected(mcp::invalid_params(std::string(kSmartRuleDriven)));
  if ((*state)->locked) return unexpected(mcp::invalid_params(std::string(kCollectionLocked)));
  return EditableCollection{id, *uuid};
}

Result<EditableCollection, mcp::McpError> resolve_item_target(const shell::AppHandle& app,
                                                              const CollectionStates& states,
                                                              const std::optional<std::uint32_t>& collection_id,
                                                              const std::optional<std::string>& collection_index,
                                                              std::string_view both_message) {
  // Refuses both and neither. The message comes from the calling tool.
  if (collection_id.has_value() == collection_index.has_value()) {
    return unexpected(mcp::invalid_params(std::string(both_message)));
  }
  if (collection_id) {
    if (!states.own->is_own_collection(*collection_id))
      return unexpected(refuse_unrecorded_node(*states.db, NodeWord::Collection, *collection_id, kNotOwnId));
    // Answered from the registry before any database read; check_collection_editable tests the
    // stored kind again.
    if (states.own->is_own_smart_collection(*collection_id))
      return unexpected(mcp::invalid_params(std::string(kSmartRuleDriven)));
    return check_collection_editable(*states.db, *states.own, *collection_id);
  }
  const std::string& number = *collection_index;
  auto op_index = app.state().try_get<ce::OpIndexState>();
  // A missing index state and an unusable one give the same "disabled" answer.
  if (!op_index || !op_index_usable(app)) {
    return unexpected(mcp::invalid_params_echo(op_index_error_message(ce::kOpIndexDisabled), number));
  }
  auto target = ce::resolve_op_index_ref(*states.db, *op_index, ce::OpIndexTree::Collection, number);
  if (!target) return unexpected(mcp::invalid_params_echo(op_index_error_message(target.error()), number));
  if (target->kind != ce::OpIndexTarget::Kind::Collection) {
    return unexpected(mcp::invalid_params_echo(
        "collection_index must point to a plain collection (not a smart collection or folder)", number));
  }
  // The operation index yields a uuid but callers need the list id. The query repeats the kind and
  // archive conditions, so a number whose collection has since been archived ends as not found.
  // This path does not require the collection to be MCP-created.
  auto id = infra::database::db::with_core(*states.db, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT id FROM lists WHERE uuid = ?1 AND kind = 'collection' AND archived_at IS NULL"));
    ORVANE_TRY(st.bind(1, std::string_view(target->uuid)));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::uint32_t>();
    ORVANE_TRY_ASSIGN(auto value, st.get_i64(0));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
  });
  if (!id) return unexpected(mcp::internal_error("failed to resolve the collection index", id.error().display()));
  if (!*id) return unexpected(mcp::invalid_params_echo(op_index_error_message(ce::kOpIndexNotFound), number));
  return EditableCollection{**id, target->uuid};
}

Result<std::vector<domain::mutation::ItemKey>, mcp::McpError> read_collection_members(infra::database::Db& db,
                                                                                     std::uint32_t list_id) {
  auto members = domain::mutation::list_item_keys(db, list_id);
  if (members) return std::move(*members);
  const auto* rejected = members.error().rejected();
  // A lock is something the caller can understand and act on, so it gets its own message. Other
  // errors are logged in detail and answered in general terms.
  if (rejected && rejected->reason == infra::database::RejectReason::Locked) {
    return unexpected(mcp::invalid_params(std::string(kCollectionLocked)));
  }
  warn("変更系: コレクション操作に失敗", members.error().display());
  return unexpected(mcp::McpError{mcp::kInternalError, "failed to read collection items", std::nullopt});
}

// Positions count from 1 and the result follows their order: members A, B, C with positions 3, 1
// give C, A. Repeated positions give repeated keys, which has_duplicates can detect beforehand.
Result<std::vector<domain::mutation::ItemKey>, mcp::McpError> keys_at_positions(
    const std::vector<domain::mutation::ItemKey>& members, const std::vector<std::uint32_t>& positions) {
  std::vector<domain::mutation::ItemKey> keys;
  keys.reserve(positions.size());
  for (std::uint32_t p : positions) {
    // Zero must be refused before p - 1, which would wrap to a huge index. One bad position fails
    // the whole request.
    if (p == 0 || p > members.size()) return unexpected(mcp::invalid_params(std::string(kPositionOutOfRange)));
    keys.push_back(members[p - 1]);
  }
  return keys;
}

bool has_duplicates(const std::vector<std::uint32_t>& values) {
  std::unordered_set<std::uint32_t> seen;
  for (auto v : values) {
    // insert reports false for a value already seen, so 4, 9, 4 stops at the third element. An
    // empty list has no duplicates.
    if (!seen.insert(v).second) return true;
  }
  return false;
}

// Gives "Some(7)" or "None", so an absent value stays distinct from 0.
std::string debug_optional(const std::optional<std::uint32_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : std::string("None");
}

}  // namespace orvane::mcp_tools
