#pragma once
// The bodies of the member, order and pin commands.
#include <string>
#include <vector>

#include "collection_support.h"

namespace orvane::commands::collections {

// The fingerprint of an order the front-end sends back: FNV-1a 64 over
// "lib:file,lib:file,...", as 16 lower-case hex digits.
std::string order_fingerprint(const std::vector<ListKey>& order);

Reply add_collection_items(const CommandContext& ctx);
Reply remove_collection_items(const CommandContext& ctx);
Reply reorder_collection_items(const CommandContext& ctx);
Reply set_collection_item_order(const CommandContext& ctx);
Reply create_pin_with_items(const CommandContext& ctx);
Reply list_pins(const CommandContext& ctx);
Reply close_pin(const CommandContext& ctx);

}  // namespace orvane::commands::collections
