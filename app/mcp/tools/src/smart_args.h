#pragma once
// The argument records of the smart collection tools: their schemas and
// descriptions as tools/list publishes them, and their decoding.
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

// A failure is the reader's text, for "failed to deserialize parameters: ".
Result<SmartCreateArgs, std::string> decode_smart_create_args(const json::Json* arguments);
Result<SmartUpdateArgs, std::string> decode_smart_update_args(const json::Json* arguments);

// Whether any field that makes an update a full rebuild was given.
bool smart_update_rebuilds(const SmartAxes& axes);

extern const std::string_view kSmartCreateDescription;
extern const std::string_view kSmartFromSearchDescription;
extern const std::string_view kSmartUpdateDescription;
std::shared_ptr<const json::Json> smart_create_args_schema();
std::shared_ptr<const json::Json> smart_update_args_schema();
// The arguments, from which the schema and the decoder are made.
const ArgTable<SmartFromSearchArgs>& smart_from_search_args();

}  // namespace orvane::mcp_tools
