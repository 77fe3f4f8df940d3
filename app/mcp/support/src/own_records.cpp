// The in-memory record of the assistant's own nodes.
#include "mcp_support/own_records.h"

namespace orvane::mcp_support {

// Keeps the nodes registered here in two maps keyed by node id, one for folders and one for
// collections. Each method holds the same mutex while it touches a map. Registering an id again
// replaces the earlier node, and the listings are copies that a caller can use without the lock.
void SessionOwnRecords::register_own_folder(OwnNode folder) {
  std::lock_guard lock(mutex_);
  folders_[folder.id] = std::move(folder);
}

void SessionOwnRecords::register_own_collection(OwnNode collection) {
  std::lock_guard lock(mutex_);
  collections_[collection.id] = std::move(collection);
}

std::vector<OwnNode> SessionOwnRecords::own_folders() {
  std::lock_guard lock(mutex_);
  std::vector<OwnNode> out;
  for (const auto& [id, node] : folders_) out.push_back(node);
  return out;
}

std::vector<OwnNode> SessionOwnRecords::own_collections() {
  std::lock_guard lock(mutex_);
  std::vector<OwnNode> out;
  for (const auto& [id, node] : collections_) out.push_back(node);
  return out;
}

}  // namespace orvane::mcp_support
