#pragma once
// The assistant's own tags: creating tag paths, renaming, deleting, moving
// and sorting them, each a changing tool whose change is one undo step.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "arg_table.h"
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
// Each tool's arguments, from which its schema and its decoder are made.
const ArgTable<TagCreateArgs>& tag_create_args();
const ArgTable<TagRenameArgs>& tag_rename_args();
const ArgTable<TagDeleteArgs>& tag_delete_args();
const ArgTable<TagMoveArgs>& tag_move_args();
const ArgTable<TagSortChildrenArgs>& tag_sort_children_args();

}  // namespace orvane::mcp_tools
