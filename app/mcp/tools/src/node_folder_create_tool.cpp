// orvane_library_folder_create: an organizing folder of the library tree
// (nothing on disk), at the top level or in a numbered organizing folder,
// under a name no sibling folder has.
#include "base/result.h"
#include "base/unicode.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tag_paths.h"
#include "domain_mutation/tree_change.h"
#include "domain_organize/confirm_tokens.h"
#include "domain_organize/mcp_error_map.h"
#include "node_support.h"
#include "node_tools.h"
#include "tag_edit_support.h"
#include "tree_support_state.h"
#include "name_bound.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
namespace mut = domain::mutation;
using infra::database::Connection;
using infra::database::DbError;

namespace {

// Creates an organizing folder row through the journalled tree change, after settling its parent
// and a free name. The parent number is resolved to a uuid and a row id: the id selects the
// siblings to compare with, the uuid goes into the create step. A clash is solved by numbering,
// not refused, until the numbers run out. The window is told of the change only after the change
// has succeeded.
constexpr std::string_view kFailed = "failed to create the folder";
// The last number tried, inclusive.
constexpr std::uint32_t kMaxNumberedName = 9999;

// A random version-4 uuid in its hyphenated lower-case form.
std::string fresh_uuid() {
  // Cuts the token's hex into groups of 8, 4, 4, 4 and the rest, so 32 digits leave 12 for the
  // last group. Fewer than 20 digits would make substr throw.
  const std::string hex = domain::organize::new_confirm_token();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

Result<std::vector<std::string>, DbError> sibling_folder_names(infra::database::Db& db,
                                                               std::optional<std::uint32_t> parent) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::vector<std::string>, DbError> {
    // IS instead of = because top-level folders have a NULL parent: "= NULL" matches no row, while
    // "IS NULL" finds them when no parent is bound.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT name FROM organizing_folders WHERE parent_folder_id IS ?1"));
    ORVANE_TRY(stmt.bind(1, parent ? std::optional<std::int64_t>(*parent) : std::nullopt));
    std::vector<std::string> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto name, stmt.get_text(0));
      // Stored as name_key forms, so candidates must go through name_key as well before they are
      // compared.
      out.push_back(name_key(name));
    }
    return out;
  });
}

// The name itself or its first free numbered variant; none when all 9,999
// are taken (a duplicate is never written).
std::optional<std::string> free_folder_name(const std::string& wanted, const std::vector<std::string>& taken_keys) {
  auto taken = [&](const std::string& name) {
    return std::find(taken_keys.begin(), taken_keys.end(), name_key(name)) != taken_keys.end();
  };
  // With "Drums" and "Drums (1)" taken, a wish for "Drums" gives "Drums (2)"; a free name is
  // returned unchanged.
  if (!taken(wanted)) return wanted;
  for (std::uint32_t n = 1; n <= kMaxNumberedName; ++n) {
    std::string candidate = wanted + " (" + std::to_string(n) + ")";
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

mcp::BodyOutcome library_folder_create_body(const shell::AppHandle& app, const LibraryFolderCreateArgs& args) {
  // Trimmed before the checks, so a name of white space alone is refused as empty and the length
  // check sees the name that would be stored.
  const std::string wanted = mut::trim_white_space(args.name);
  if (wanted.empty()) return unexpected(mcp::invalid_params("name must not be empty"));
  ORVANE_TRY(refuse_too_long_name(wanted));
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  std::optional<std::uint32_t> parent_id;
  std::optional<std::string> parent_uuid;
  if (args.parent_index) {
    auto parent = resolve_node_number(app, *states->db, ce::OpIndexTree::Library, *args.parent_index);
    ORVANE_TRY(parent);
    if (parent->kind != ce::OpIndexTarget::Kind::OrganizingFolder) {
      return unexpected(mcp::invalid_params(
          "parent_index must point to an organizing folder in the library tree (libraries and their subfolders "
          "cannot contain organizing folders)"));
    }
    // The number has given a uuid, but the sibling query needs the row id. An empty inner optional
    // means the folder is gone, which is the caller's to resolve and not an internal error.
    auto row = node_row_id(*states->db, "organizing_folder", parent->uuid);
    if (!row) return unexpected(mcp::internal_error(kFailed, row.error().display()));
    if (!*row) return unexpected(mcp::invalid_params("the destination no longer exists; ask the user to check the number"));
    parent_id = **row;
    parent_uuid = parent->uuid;
  }
  // Without a parent_index, parent_id is still empty and this reads the top level.
  auto siblings = sibling_folder_names(*states->db, parent_id);
  if (!siblings) return unexpected(mcp::internal_error(kFailed, siblings.error().display()));
  auto applied = free_folder_name(wanted, *siblings);
  if (!applied) {
    return unexpected(mcp::invalid_params_echo(
        "every numbered variant of this name (up to 9999) is already taken by a folder at this level; choose "
        "another name",
        wanted));
  }
  std::vector<mut::TreeStep> steps;
  steps.push_back(mut::node_create_step(*states->db, "organizing_folder", fresh_uuid(), *applied, parent_uuid, std::nullopt));
  // The step becomes one journalled change; nothing has been written before this call.
  auto created = mut::run_tree_change_journaled(*states->db, *states->history, std::move(steps), kFailed);
  if (!created) return unexpected(to_mcp_error(created.error()));
  ce::broadcast_data_changed(app, {ce::DataDomain::Libraries});
  // Only the reply and summary use the sanitized form; the row keeps the applied name.
  const std::string shown = domain::organize::sanitize_display_name(*applied);
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  reply["appliedName"] = shown;
  // Compared with the trimmed wish, so removing outer white space does not count as a rename, but
  // an added " (1)" does.
  reply["renamed"] = *applied != wanted;
  return mcp::BodyReply{std::move(reply), "created organizing folder \"" + shown + "\""};
}

}  // namespace orvane::mcp_tools
