// Numbers, node rows and confirm tokens of the node tools.
#include "node_support.h"

#include "base/result.h"
#include "domain_mutation/node_kinds.h"
#include "tree_support_args.h"
#include "tree_support_refs.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
using infra::database::Connection;
using infra::database::DbError;

// Turns what the caller typed, a tree word, a node number and a confirm token, into checked values
// for the node tools. A number is first resolved to a target with a kind and uuid; the kind gives
// a label, and the label selects the table the row is read from. Database failures and missing
// rows are kept apart along the way, so the tools can word them differently. Tokens are handled
// separately, against targets the calling tool supplies.
const std::string_view kConfirmTokenMissing =
    "confirm_token is required for every deletion. Do this: (1) call orvane_collection_delete_preview with the "
    "same targets (indexes, or collection_ids / folder_ids for collections and folders you created in this "
    "session), (2) show the user the returned counts and get their explicit go-ahead to delete, (3) pass the "
    "returned confirm_token to this call. Deleting a collection never deletes the audio files themselves.";
const std::string_view kConfirmTokenMismatch =
    "confirm_token does not match this deletion (it was issued for a different set of items, has already been "
    "used, has expired after 10 minutes, or the operation index or AI integration was switched off since it was "
    "issued). Call orvane_collection_delete_preview again with exactly the targets you are deleting, show the "
    "user the result, and pass the fresh confirm_token.";
const std::string_view kNodeGone = "the referenced item no longer exists; ask the user to check the number";

// Changes only A to Z, as 'T' (84) + 32 gives 't' (116). Other bytes, including those of
// multi-byte UTF-8 characters, stay as they are, whatever the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Accepts " Tag " as well as "tag". The error echoes the raw text, so the caller sees exactly what
// was sent.
Result<ce::OpIndexTree, mcp::McpError> node_tree(std::string_view raw) {
  const std::string word = ascii_lower(trim_text(raw));
  if (word == "library") return ce::OpIndexTree::Library;
  if (word == "tag") return ce::OpIndexTree::Tag;
  if (word == "collection") return ce::OpIndexTree::Collection;
  return unexpected(mcp::invalid_params_echo("op-index-invalid-tree", std::string(raw)));
}

Result<ce::OpIndexTarget, mcp::McpError> resolve_node_number(const shell::AppHandle& app, infra::database::Db& db,
                                                             ce::OpIndexTree tree, const std::string& number) {
  auto state = app.state().try_get<ce::OpIndexState>();
  // Missing index state and a switched-off integration give the same disabled error. The setting
  // is read on each call, so switching it off takes effect at the next number.
  if (!state || !ce::ai_integration_enabled_value(db)) {
    return unexpected(mcp::invalid_params_echo(op_index_error_message(ce::kOpIndexDisabled), number));
  }
  auto target = ce::resolve_op_index_ref(db, *state, tree, number);
  if (!target) return unexpected(mcp::invalid_params_echo(op_index_error_message(target.error()), number));
  return *target;
}

// Disk subfolders have no label, so callers must test the result or rule out Folder first. Smart
// collections share the label "collection"; code that must tell them apart has to look at the
// kind.
std::optional<std::string_view> node_kind_label(ce::OpIndexTarget::Kind kind) {
  using K = ce::OpIndexTarget::Kind;
  switch (kind) {
    case K::Library:
      return "library";
    case K::Folder:
      return std::nullopt;
    case K::Tag:
      return "tag";
    case K::Collection:
    case K::SmartCollection:
      return "collection";
    case K::OrganizingFolder:
      return "organizing_folder";
    case K::CollectionFolder:
      return "collection_folder";
  }
  // Reached only by a value outside the listed kinds.
  return std::nullopt;
}

ce::DataDomain tree_domain(ce::OpIndexTree tree) {
  switch (tree) {
    case ce::OpIndexTree::Library:
      return ce::DataDomain::Libraries;
    case ce::OpIndexTree::Tag:
      return ce::DataDomain::Tags;
    case ce::OpIndexTree::Collection:
      // Leaves the switch for the shared return below, which also gives the function a result for
      // an unlisted value.
      break;
  }
  return ce::DataDomain::Collections;
}

// Keeps the two levels of node_row: an error for a failed read, an empty optional for no row.
Result<std::optional<std::uint32_t>, DbError> node_row_id(infra::database::Db& db, std::string_view label,
                                                          const std::string& uuid) {
  auto row = node_row(db, label, uuid);
  ORVANE_TRY(row);
  if (!*row) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>((*row)->id);
}

Result<std::optional<NodeRow>, DbError> node_row(infra::database::Db& db, std::string_view label,
                                                 const std::string& uuid) {
  auto tables = domain::mutation::node_kind_tables(label);
  // A label without a table gives the same empty result as a missing row, not an error.
  if (!tables) return std::optional<NodeRow>();
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<NodeRow>, DbError> {
    // Only the uuid is bound; the table and column names come from the kind table, since SQL
    // cannot take them as parameters.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, " + std::string(tables->name_column) + " FROM " +
                                       std::string(tables->table) + " WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    if (!found) return std::optional<NodeRow>();
    NodeRow r;
    ORVANE_TRY_ASSIGN(r.id, stmt.get_u32(0));
    ORVANE_TRY_ASSIGN(auto name, stmt.get_opt_text(1));
    // A NULL name is read as empty text, so callers need not handle a missing one.
    r.name = name.value_or("");
    return std::optional<NodeRow>(std::move(r));
  });
}

// Resolves the number, refuses disk subfolders, then reads the row, so a returned node has both a
// label and a row that existed at that moment. The caller passes its own failure text for database
// errors.
Result<EditableNode, mcp::McpError> editable_node(const shell::AppHandle& app, infra::database::Db& db,
                                                  ce::OpIndexTree tree, const std::string& number,
                                                  std::string_view failed) {
  auto target = resolve_node_number(app, db, tree, number);
  ORVANE_TRY(target);
  const auto kind = node_kind_label(target->kind);
  if (!kind) {
    return unexpected(mcp::invalid_params(
        "library subfolders are real folders on disk and cannot be renamed via MCP (original files and folders are "
        "never modified)"));
  }
  auto row = node_row(db, *kind, target->uuid);
  if (!row) return unexpected(mcp::internal_error(failed, row.error().display()));
  if (!*row) return unexpected(mcp::invalid_params(std::string(kNodeGone)));
  // The label is a view of a string literal, so it stays valid after the target is moved.
  return EditableNode{std::move(*target), *kind, std::move(**row)};
}

// An absent, empty or blank token gets the caller's own text on how to obtain one, and the token
// store is not asked. A token that was given but refused gets the shared mismatch text.
Result<void, mcp::McpError> spend_confirm_token(const shell::AppHandle& app, const std::optional<std::string>& token,
                                                std::vector<domain::organize::TokenTarget> targets,
                                                std::string_view missing) {
  const std::string given = token ? trim_text(*token) : std::string();
  if (given.empty()) return unexpected(mcp::invalid_params(std::string(missing)));
  // The sense is reversed here: spend returns something that tests true when it refuses. The
  // targets are moved in, so they cannot be used afterwards.
  auto refused = shared_confirm_tokens(app)->spend({domain::organize::TokenConfirmation{given, std::move(targets)}});
  if (refused) return unexpected(mcp::invalid_params(std::string(kConfirmTokenMismatch)));
  return {};
}

}  // namespace orvane::mcp_tools
