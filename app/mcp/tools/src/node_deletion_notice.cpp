// The window's notice of an assistant's deletion.
#include "node_deletion_notice.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;

// Picks a kind word and display name out of whichever tombstone the variant holds, which
// announce_assistant_deletion then sends to the window. Smart and plain collections share one
// tombstone type and are told apart by its kind field.
DeletionNotice deletion_notice(const mut::NodeTombstone& snapshot) {
  return std::visit(
      [](const auto& node) -> DeletionNotice {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, mut::TagTombstone>) {
          return {"tag", node.name};
        } else if constexpr (std::is_same_v<T, mut::CollectionTombstone>) {
          return {node.kind == "smart" ? "smart" : "collection", node.name};
        } else if constexpr (std::is_same_v<T, mut::CollectionFolderTombstone>) {
          return {"collection_folder", node.folder.name};
        } else {
          // The last branch takes whatever type is left, so a tombstone type added to the variant
          // would be reported as an organizing folder.
          return {"organizing_folder", node.name};
        }
      },
      snapshot);
}

void announce_assistant_deletion(const shell::AppHandle& app, const DeletionNotice& notice, bool undo_available) {
  json::Json payload = json::Json::object();
  payload["kind"] = notice.kind;
  payload["name"] = notice.name;
  payload["undoAvailable"] = undo_available;
  (void)app.emit_all("assistant-deleted", payload);
}

}  // namespace orvane::mcp_tools
