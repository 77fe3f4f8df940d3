#pragma once
// The assistant's own tags: creating tag paths, renaming, deleting, moving
// and sorting them, each a changing tool whose change is one undo step.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct TagCreateArgs {
  std::string path;
};
struct TagRenameArgs {
  std::uint32_t tag_id = 0;
  std::string new_name;
};
struct TagDeleteArgs {
  std::uint32_t tag_id = 0;
};
struct TagMoveArgs {
  std::uint32_t tag_id = 0;
  std::optional<std::uint32_t> new_parent_tag_id;
  std::optional<std::uint32_t> position;  // 1-based; none: after the last child
};
struct TagSortChildrenArgs {
  std::optional<std::uint32_t> tag_id;  // none: the top level
};

Result<TagCreateArgs, std::string> decode_tag_create_args(const mcp::ArgReader& reader);
Result<TagRenameArgs, std::string> decode_tag_rename_args(const mcp::ArgReader& reader);
Result<TagDeleteArgs, std::string> decode_tag_delete_args(const mcp::ArgReader& reader);
Result<TagMoveArgs, std::string> decode_tag_move_args(const mcp::ArgReader& reader);
Result<TagSortChildrenArgs, std::string> decode_tag_sort_children_args(const mcp::ArgReader& reader);

mcp::BodyOutcome tag_create_body(const shell::AppHandle& app, const TagCreateArgs& args);
mcp::BodyOutcome tag_rename_body(const shell::AppHandle& app, const TagRenameArgs& args);
mcp::BodyOutcome tag_delete_body(const shell::AppHandle& app, const TagDeleteArgs& args);
mcp::BodyOutcome tag_move_body(const shell::AppHandle& app, const TagMoveArgs& args);
mcp::BodyOutcome tag_sort_children_body(const shell::AppHandle& app, const TagSortChildrenArgs& args);

extern const std::string_view kTagCreateDescription;
extern const std::string_view kTagRenameDescription;
extern const std::string_view kTagDeleteDescription;
extern const std::string_view kTagMoveDescription;
extern const std::string_view kTagSortChildrenDescription;
std::shared_ptr<const json::Json> tag_create_args_schema();
std::shared_ptr<const json::Json> tag_rename_args_schema();
std::shared_ptr<const json::Json> tag_delete_args_schema();
std::shared_ptr<const json::Json> tag_move_args_schema();
std::shared_ptr<const json::Json> tag_sort_children_args_schema();

}  // namespace orvane::mcp_tools
