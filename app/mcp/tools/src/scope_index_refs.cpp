// Decoding and resolving tree-badge references.
#include "scope_index_refs.h"

#include "unavailable_scope.h"

#include "domain_change_events/data_changed.h"
#include "domain_search/text_util.h"
#include "search_states.h"
#include "smart_outcome_read.h"
#include "tree_support_refs.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;

// Turns the { tree, index } pairs of a call into nodes, scopes, tag ids or a folder uuid.
// decode_scope_index_refs reads the raw pairs, resolve_scope_index_refs looks each one up in the
// operation index, and tree_scope_nodes converts the targets into query scopes for the search
// side. tree_scope_warnings then takes those scopes and reports what they leave out. The two
// resolvers at the end work on bare numbers of one fixed tree and also check that the row still
// exists in the database.
Result<std::optional<std::vector<ScopeIndexRef>>, std::string> decode_scope_index_refs(const mcp::ArgReader& reader,
                                                                                       std::string_view name) {
  auto entries = reader.optional_record_list(name);
  ORVANE_TRY(entries);
  // An absent list comes back as an empty optional, while [] comes back as a present but empty
  // vector, so a caller can still tell the two apart.
  if (!*entries) return std::optional<std::vector<ScopeIndexRef>>{};
  std::vector<ScopeIndexRef> out;
  for (const auto& entry : **entries) {
    auto tree = entry.text("tree");
    ORVANE_TRY(tree);
    auto index = entry.text("index");
    ORVANE_TRY(index);
    out.push_back({std::move(*tree), std::move(*index)});
  }
  return std::optional<std::vector<ScopeIndexRef>>(std::move(out));
}

// The result is all or nothing: the first reference that fails ends the call, and targets already
// collected are dropped. On success out[i] belongs to refs[i], which the position numbers in
// tree_scope_warnings rely on.
Result<std::vector<ce::OpIndexTarget>, mcp::McpError> resolve_scope_index_refs(const shell::AppHandle& app,
                                                                               const std::vector<ScopeIndexRef>& refs) {
  std::vector<ce::OpIndexTarget> out;
  // This comes before the state lookup, so a call that names no node succeeds even when the
  // operation index or the database is not available.
  if (refs.empty()) return out;
  auto state = app.state().try_get<ce::OpIndexState>();
  auto db = app.state().try_get<infra::database::Db>();
  if (!state || !db) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  for (const auto& ref : refs) {
    // The normalized copy serves the comparison alone: " Tag " matches "tag", but a refusal echoes
    // ref.tree as it was sent. ref.index gets no such treatment and is passed on unchanged.
    std::string tree = domain::search::ascii_lowercase(domain::search::trim_unicode_whitespace(ref.tree));
    ce::OpIndexTree which;
    if (tree == "library") which = ce::OpIndexTree::Library;
    else if (tree == "tag") which = ce::OpIndexTree::Tag;
    else if (tree == "collection") which = ce::OpIndexTree::Collection;
    else return unexpected(mcp::invalid_params_echo("op-index-invalid-tree", ref.tree));
    auto target = ce::resolve_op_index_ref(*db, *state, which, ref.index);
    if (!target) return unexpected(mcp::invalid_params_echo(op_index_error_message(target.error()), ref.index));
    out.push_back(std::move(*target));
  }
  return out;
}

// The nodes the tree numbers name, as the scope resolution takes them.
Result<std::vector<domain::search::QueryScope>, mcp::McpError> tree_scope_nodes(
    const shell::AppHandle& app, const std::vector<ScopeIndexRef>& refs) {
  auto targets = resolve_scope_index_refs(app, refs);
  ORVANE_TRY(targets);
  using K = domain::change_events::OpIndexTarget::Kind;
  using S = domain::search::QueryScope::Kind;
  std::vector<domain::search::QueryScope> out;
  for (const auto& t : *targets) {
    S kind = S::Library;
    switch (t.kind) {
      case K::Library: kind = S::Library; break;
      case K::Folder: kind = S::LibraryDir; break;
      case K::Tag: kind = S::Tag; break;
      case K::Collection: kind = S::Collection; break;
      case K::SmartCollection: kind = S::SmartCollection; break;
      case K::OrganizingFolder: kind = S::OrganizingFolder; break;
      case K::CollectionFolder: kind = S::CollectionFolder; break;
    }
    out.push_back({kind, t.uuid, t.path});
  }
  // A smart collection named itself must select: through one that cannot, a
  // read would be empty and a change would change nothing, each without a word.
  auto db = app.state().try_get<infra::database::Db>();
  auto index = app.state().try_get<search_index::SearchIndexState>();
  for (const auto& node : out) {
    // Nodes of other kinds pass without this check, and so does a smart collection while the
    // database or the search index is not registered.
    if (node.kind != S::SmartCollection || !db || !index) continue;
    if (auto refused = unusable_smart_refusal(*db, *index, node.uuid)) return unexpected(std::move(*refused));
  }
  return out;
}

std::vector<std::string> tree_scope_warnings(const shell::AppHandle& app,
                                             const std::vector<domain::search::QueryScope>& nodes) {
  auto db = app.state().try_get<infra::database::Db>();
  auto index = app.state().try_get<search_index::SearchIndexState>();
  if (!db || !index) return {};
  // The scope's resolution cached each folder's union under the data epoch.
  auto cache = app.state().try_get<domain::search::UnionCache>();
  auto epoch = app.state().try_get<domain::change_events::DataEpoch>();
  // The cache is passed on only together with an epoch. Without one the epoch argument is a mere
  // 0, and a null cache keeps entries from being looked up under that placeholder.
  auto out = folder_scope_warnings(*db, *index, nodes, cache && epoch ? cache.get() : nullptr, epoch ? epoch->value() : 0);
  // A node that holds no sound (an empty collection, folder or library, a
  // tag on no sound) is said, as the command line says it: the assistant
  // learns why the answer is empty instead of taking it for a real one.
  const auto resolve = search_states(app).scope_resolver();
  // Each node is resolved on its own because a union would hide an empty one: with five sounds
  // under nodes[0] and none under nodes[1], the union holds five, yet "scope_index[1] holds no
  // sound" must still be said. A resolution that fails adds no warning, since failure does not
  // show that the node is empty.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    auto rows = resolve({nodes[i]});
    if (rows && rows->isEmpty()) out.push_back("scope_index[" + std::to_string(i) + "] holds no sound");
  }
  for (auto& reach : unavailable_reach(*db, nodes, false)) out.push_back(std::move(reach.warning));
  return out;
}

namespace {

enum class NodeTable { Tags, CollectionFolders };

// The row id of a node by its uuid; none when the row is gone.
Result<std::optional<std::uint32_t>, infra::database::DbError> node_id_by_uuid(infra::database::Db& db, NodeTable table,
                                                                              const std::string& uuid) {
  using infra::database::Connection;
  using infra::database::DbError;
  // A table name cannot be a bound parameter in SQL, so the enum picks between two fixed
  // statements, and only the uuid is bound.
  const char* sql = table == NodeTable::Tags ? "SELECT id FROM tags WHERE uuid = ?1"
                                             : "SELECT id FROM list_folders WHERE uuid = ?1";
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    auto stmt = c.prepare(sql);
    if (!stmt) return unexpected(DbError(stmt.error()));
    if (auto b = stmt->bind(1, uuid); !b) return unexpected(DbError(b.error()));
    auto row = stmt->step();
    if (!row) return unexpected(DbError(row.error()));
    // No matching row is a successful lookup with an empty value. Callers depend on that
    // difference: a DbError becomes an internal error, an empty value an invalid-params answer.
    if (!*row) return std::optional<std::uint32_t>{};
    auto id = stmt->get_i64(0);
    // The id is checked before it is narrowed to 32 bits: 4294967295 passes, while 4294967296
    // would wrap to 0 and name another row, so it counts as not found.
    if (!id || *id < 0 || *id > 0xFFFFFFFFll) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*id));
  });
}

}  // namespace

// Each number goes through two steps: the operation index gives a uuid, then the tags table gives
// the current row id. An empty list returns early without needing either service.
Result<std::vector<std::uint32_t>, mcp::McpError> resolve_tag_index(const shell::AppHandle& app,
                                                                    const std::vector<std::string>& texts,
                                                                    std::string_view failure) {
  std::vector<std::uint32_t> out;
  if (texts.empty()) return out;
  auto state = app.state().try_get<ce::OpIndexState>();
  auto db = app.state().try_get<infra::database::Db>();
  if (!state || !db) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  for (const auto& text : texts) {
    auto target = ce::resolve_op_index_ref(*db, *state, ce::OpIndexTree::Tag, text);
    if (!target) return unexpected(mcp::invalid_params_echo(op_index_error_message(target.error()), text));
    // The lookup is confined to the tag tree, but the target's kind is still checked, because its
    // uuid is about to be searched in the tags table.
    if (target->kind != ce::OpIndexTarget::Kind::Tag) {
      return unexpected(mcp::invalid_params_echo("op-index-not-found", text));
    }
    auto id = node_id_by_uuid(*db, NodeTable::Tags, target->uuid);
    if (!id) return unexpected(mcp::internal_error(failure, "failed to resolve the tag index: " + id.error().display()));
    // Deleted since the tree was numbered.
    if (!*id) return unexpected(mcp::invalid_params_echo("op-index-not-found", text));
    out.push_back(**id);
  }
  return out;
}

// Its messages promise that nothing was created, so a caller has to resolve the folder number
// before it creates any collection. The uuid returned is the one from the index; the row id is
// fetched merely to prove that the folder still exists.
Result<std::string, mcp::McpError> resolve_collection_folder_number(const shell::AppHandle& app,
                                                                    const std::string& number,
                                                                    std::string_view failure) {
  auto state = app.state().try_get<ce::OpIndexState>();
  auto db = app.state().try_get<infra::database::Db>();
  if (!state || !db) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  auto target = ce::resolve_op_index_ref(*db, *state, ce::OpIndexTree::Collection, number);
  if (!target) return unexpected(mcp::invalid_params_echo(op_index_error_message(target.error()), number));
  if (target->kind != ce::OpIndexTarget::Kind::CollectionFolder) {
    return unexpected(mcp::invalid_params(
        "wrong_kind: parent_folder_index must be the number of a FOLDER in the collection tree, not of a collection "
        "or smart collection. Nothing was created; ask the user which folder they mean, or read the numbers with "
        "orvane_collection_tree when it is available."));
  }
  auto id = node_id_by_uuid(*db, NodeTable::CollectionFolders, target->uuid);
  if (!id) return unexpected(mcp::internal_error(failure, id.error().display()));
  if (!*id) {
    return unexpected(mcp::invalid_params(
        "not_found: the folder that number pointed at no longer exists. Nothing was created; ask the user to re-read "
        "the number on screen."));
  }
  return target->uuid;
}

}  // namespace orvane::mcp_tools
