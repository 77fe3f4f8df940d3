#pragma once
// What the window is told when an assistant deleted something: the kind and
// name of the node and whether one undo still takes it back, so the user sees
// every such deletion even when the assistant does not mention it.
#include <string>

#include "domain_mutation/op_record.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct DeletionNotice {
  std::string kind;  // "tag", "collection", "smart", "collection_folder" or "organizing_folder"
  std::string name;
};
// Read from the snapshot before it is handed to the deletion.
DeletionNotice deletion_notice(const domain::mutation::NodeTombstone& snapshot);

// "assistant-deleted" with {kind, name, undoAvailable}.
void announce_assistant_deletion(const shell::AppHandle& app, const DeletionNotice& notice, bool undo_available);

}  // namespace orvane::mcp_tools
