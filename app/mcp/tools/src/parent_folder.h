#pragma once
// The folder an assistant names for what it creates (`parent_folder_name` of
// orvane_collect and the smart-collection tools): a root folder it made
// itself in this run and that bears the name is reused; otherwise a new root
// folder is to be made, under the name made unique among the root folders.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "database/db.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_tools {

struct ParentFolderChoice {
  std::optional<std::pair<std::uint32_t, std::string>> reuse;  // an own root folder: id, uuid
  std::optional<std::string> create;                           // else the root name to make it under
};

// The uuid recorded for a folder the assistant made in this run, if any.
using OwnFolderUuid = std::function<std::optional<std::string>(std::uint32_t folder_id)>;

// `name` is trimmed and within its length. An own root folder of exactly
// that name is reused, else one whose name differs only in letter case (the
// names the folder rule holds for one name), so a second call with the same
// words finds the first call's folder. Errors: -32603 "failed to resolve
// parent folder", logged.
[[nodiscard]] Result<ParentFolderChoice, mcp::McpError> resolve_parent_folder(infra::database::Db& db,
                                                                             const OwnFolderUuid& own_uuid,
                                                                             const std::string& name);

}  // namespace orvane::mcp_tools
