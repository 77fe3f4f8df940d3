#pragma once
// The collection commands of the front-end and the switches of the operation
// index.
#include "dispatcher/dispatcher.h"
#include "shell/state_registry.h"

namespace orvane::commands::collections {

// Gives every collection and operation-index command of the table its body.
void register_collection_commands(Dispatcher& dispatcher);

// The folder list's UnionSnapshot, empty. Before the windows open.
void manage_collection_states(shell::StateRegistry& registry);

}  // namespace orvane::commands::collections
