#pragma once
// Wiring of the search commands into the program: the shared states set-up
// registers once, and the dispatcher bodies that read them from the registry.
#include "dispatcher/dispatcher.h"
#include "shell/state_registry.h"

namespace orvane::commands::search {

// McpSearchFieldsState, McpHomeScopeState, SearchSnapshotState,
// LastAppCopiedFiles, UnionCache and the newest-search slot. Call once in set-up.
void manage_search_states(shell::StateRegistry& registry);

// Gives every command of search_command_specs() its body. A body finds Db,
// SearchIndexState, PendingDeletions, ScanCoordinator, a ClipboardFileReader
// (none: the headless refusal) and a ScratchMetadataReader in the registry;
// a missing one rejects with the dispatcher's "state not managed" text.
// Progress records go to the calling window as the event "orvane://progress"
// with {"channel": <the onProgress value>, "payload": <record>}.
void register_search_commands(commands::Dispatcher& dispatcher);

}  // namespace orvane::commands::search
