// orvane_tag_create: a tag path created as one undo step; the tags a path
// outside the UCS vocabulary creates become the assistant's own.
#include "domain_mutation/tag_paths.h"
#include "domain_organize/mcp_error_map.h"
#include "tag_edit_support.h"
#include "tag_edit_tools.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;

// Checks the path's limits before the rebuild lock is taken, holds that lock while the journalled
// creation writes, and releases it before the registry, the windows and the reply are dealt with.
// The created nodes are registered with their uuid, which is what later renames, moves and
// deletions compare with the row. A path that creates nothing still succeeds: it answers its leaf
// id and an empty created_nodes, and no window is told.
mcp::BodyOutcome tag_create_body(const shell::AppHandle& app, const TagCreateArgs& args) {
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  if (auto limits = mut::validate_tag_path_limits(args.path); !limits) return unexpected(to_mcp_error(limits.error()));
  auto rebuild = hold_rebuild_lock(*states->index, "tag create failed");
  ORVANE_TRY(rebuild);
  auto own = states->own;
  mut::OwnTagLookup lookup = [own](std::uint32_t id) { return own->own_tag_uuid(id); };
  auto made = mut::create_tag_journaled(*states->db, *states->index, *states->history, lookup, args.path);
  // Released on failure as well as success, so nothing below runs with the index held.
  rebuild->reset();
  if (!made) return unexpected(to_mcp_error(made.error()));

  if (!made->created.empty()) {
    // UCS nodes stay out of the registry, so verify_own_tag does not take them for the
    // assistant's.
    if (!made->ucs) {
      for (const auto& tag : made->created) own->register_own_tag(tag.id, tag.uuid, tag.name);
    }
    broadcast_tags_changed(app);
  }
  json::Json nodes = json::Json::array();
  for (const auto& tag : made->created) {
    json::Json node = json::Json::object();
    node["id"] = tag.id;
    node["name"] = domain::organize::sanitize_display_name(tag.name);
    // A top-level node answers null, so the key is present on each node.
    node["parent_id"] = tag.parent_id ? json::Json(*tag.parent_id) : json::Json(nullptr);
    nodes.push_back(std::move(node));
  }
  json::Json reply = json::Json::object();
  reply["leaf_tag_id"] = made->leaf_id;
  reply["created_nodes"] = std::move(nodes);
  std::string detail = "path=\"" + args.path + "\" leaf=" + std::to_string(made->leaf_id) +
                       " created=" + std::to_string(made->created.size());
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
