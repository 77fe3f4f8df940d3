// The collection commands' bodies.
#include "commands_collections/register.h"

#include "op_index_commands.h"

namespace orvane::commands::collections {

void register_collection_commands(Dispatcher& d) {
  d.set_body("set_op_index_enabled", set_op_index_enabled);
  d.set_body("set_collection_ops_enabled", set_collection_ops_enabled);
  d.set_body("get_op_index_snapshot", get_op_index_snapshot);
}

}  // namespace orvane::commands::collections
