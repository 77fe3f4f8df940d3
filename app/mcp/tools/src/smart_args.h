#pragma once
// The argument records of the smart collection tools, as tables that make
// both their schemas and their decoders, and their descriptions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "arg_table.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "smart_rule.h"

namespace orvane::mcp_tools {

struct SmartCreateArgs {
  std::string name;
  SmartAxes axes;
  std::optional<std::string> parent_folder_name;
};

struct SmartUpdateArgs {
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> index;
  SmartAxes axes;
};

struct SmartFromSearchArgs {
  std::string name;
  std::optional<std::string> parent_folder_name;
};

// Whether any field that makes an update a full rebuild was given.
bool smart_update_rebuilds(const SmartAxes& axes);

extern const std::string_view kSmartCreateDescription;
extern const std::string_view kSmartFromSearchDescription;
extern const std::string_view kSmartUpdateDescription;
// The arguments, from which the schemas and the decoders are made.
const ArgTable<SmartCreateArgs>& smart_create_args();
const ArgTable<SmartUpdateArgs>& smart_update_args();
const ArgTable<SmartFromSearchArgs>& smart_from_search_args();

}  // namespace orvane::mcp_tools
