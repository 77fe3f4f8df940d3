#pragma once
// Nodes of the catalogue's trees named on the command line (library:,
// libfolder:, collection:, colfolder:, library-set:) found by #id or by a name
// that may carry enclosing folders ("Ep01/Kick"). Names match exactly, then in
// composed form, then case-folded; the first rule that matches anything decides.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/refs.h"
#include "database/db.h"

namespace orvane::cli::queries {

struct TreeItem {
  std::string uuid;               // empty for a folder without one
  std::string name;
  std::vector<std::string> path;  // from the top of its tree; ends with `name`
  std::int32_t id = 0;
  bool smart = false;             // a smart collection
};

// Reads the whole table each time, so a node made a moment ago is found.
// Database failures are "internal" with the database's text. Any thread; blocks.
Result<std::vector<TreeItem>, CmdError> library_lookup(infra::database::Db& db);
Result<std::vector<TreeItem>, CmdError> library_folder_lookup(infra::database::Db& db);
Result<std::vector<TreeItem>, CmdError> collection_lookup(infra::database::Db& db);
Result<std::vector<TreeItem>, CmdError> collection_folder_lookup(infra::database::Db& db);
Result<std::vector<TreeItem>, CmdError> library_set_lookup(infra::database::Db& db);

// Rows (id, uuid, name, parent id) of one folder table into items with full
// paths; a loop in the parent chain stops the climb.
struct FolderRow {
  std::int32_t id = 0;
  std::string uuid;
  std::string name;
  std::optional<std::int32_t> parent;
  bool flag = false;
};
std::vector<TreeItem> folder_items(const std::vector<FolderRow>& rows);

// The refusal of a "<kind>:#<id>" that names nothing now (a deleted node's id
// is never given again), in the words the assistant uses, pointing at the
// listing that shows the ids. `kind` is the reference's word.
CmdError missing_id_error(std::string_view kind, std::uint32_t id);

// One item for the name or id, or notFound / ambiguous (with the candidates
// in details and hint) / badArgs for an id beyond 32 bits. `kind` is the
// reference's word, used in messages. Pure.
Result<TreeItem, CmdError> resolve_tree_name(const std::vector<TreeItem>& items, const NameOrId& target,
                                             std::string_view kind);

}  // namespace orvane::cli::queries
