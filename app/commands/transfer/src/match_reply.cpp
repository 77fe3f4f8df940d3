/*
 * Turns a collection match result into the JSON text of the reply, walking the node tree
 * recursively; a node without children gets an empty array. The caller's release_heap, if set,
 * runs once the result and the Json tree are gone and only the text is left.
 */
#include "commands_transfer/match_reply.h"

#include "base/strict_json.h"

namespace orvane::commands::transfer {
namespace {

namespace dt = domain::transfer;
using json::Json;

Json node_json(const dt::MatchNode& n) {
  Json out = Json::object();
  out["uuid"] = n.uuid;
  out["name"] = n.name;
  out["isFolder"] = n.is_folder;
  out["color"] = n.color ? Json(*n.color) : Json(nullptr);
  out["total"] = n.total;
  out["matched"] = n.matched;
  out["overLimit"] = n.over_limit;
  Json children = Json::array();
  for (const auto& c : n.children) children.push_back(node_json(c));
  out["children"] = std::move(children);
  return out;
}

std::string reply_text(dt::ColMatchResult result) {
  Json out = Json::object();
  {
    Json nodes = Json::array();
    for (const auto& n : result.preview.nodes) nodes.push_back(node_json(n));
    out["nodes"] = std::move(nodes);
  }
  out["folderCount"] = result.preview.folder_count;
  out["importable"] = result.importable;
  // Frees the match tree before dump() builds the text, so that tree, Json and text are not all
  // held at once.
  result = {};
  return out.dump();
}

}  // namespace

std::string match_reply_text(dt::ColMatchResult result, const std::function<void()>& release_heap) {
  std::string text = reply_text(std::move(result));
  if (release_heap) release_heap();
  return text;
}

}  // namespace orvane::commands::transfer
