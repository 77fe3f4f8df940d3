#pragma once
// The collection commands of the front-end and the switches of the operation
// index.
#include "dispatcher/dispatcher.h"

namespace orvane::commands::collections {

// Gives every collection and operation-index command of the table its body.
void register_collection_commands(Dispatcher& dispatcher);

}  // namespace orvane::commands::collections
