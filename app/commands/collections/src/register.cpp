// The collection commands' bodies.
#include "commands_collections/register.h"

#include "collection_tree_commands.h"
#include "commands_collections/union_snapshot.h"
#include "domain_change_events/collection_revisions.h"
#include "folder_list_commands.h"
#include "member_commands.h"
#include "op_index_commands.h"
#include "smart_commands.h"

namespace orvane::commands::collections {

// Binds collection command names to the functions that carry them out, so that one call makes the
// tree, list, pin, smart collection and operation-index commands reachable through a dispatcher.
// The name strings are the contract with callers; the tests send the same ones. Handlers take
// arguments and shared objects from their CommandContext, asking for the latter by type, and
// manage_collection_states supplies two of those objects.
void register_collection_commands(Dispatcher& d) {
  d.set_body("set_op_index_enabled", set_op_index_enabled);
  d.set_body("set_collection_ops_enabled", set_collection_ops_enabled);
  d.set_body("get_op_index_snapshot", get_op_index_snapshot);
  // The one entry bound with set_text_body instead of set_body; the tests still read its reply as
  // JSON with "folders" and "collections" arrays.
  d.set_text_body("get_collection_tree", get_collection_tree);
  d.set_body("collection_list", collection_list);
  d.set_body("create_collection", create_collection);
  d.set_body("create_collection_folder", create_collection_folder);
  d.set_body("create_collection_with_items", create_collection_with_items);
  d.set_body("move_collection_node", move_collection_node);
  d.set_body("sort_collection_children", sort_collection_children);
  d.set_body("delete_collection", delete_collection);
  d.set_body("delete_collection_folder", delete_collection_folder);
  d.set_body("delete_collection_folder_recursive", delete_collection_folder_recursive);
  d.set_body("clear_collections", clear_collections);
  d.set_body("rename_collection_node", rename_collection_node);
  d.set_body("set_collection_node_color", set_collection_node_color);
  d.set_body("set_collection_locked", set_collection_locked);
  d.set_body("add_collection_items", add_collection_items);
  d.set_body("remove_collection_items", remove_collection_items);
  d.set_body("reorder_collection_items", reorder_collection_items);
  d.set_body("set_collection_item_order", set_collection_item_order);
  d.set_body("create_pin_with_items", create_pin_with_items);
  d.set_body("list_pins", list_pins);
  d.set_body("close_pin", close_pin);
  d.set_body("create_smart_collection", create_smart_collection);
  d.set_body("update_smart_query", update_smart_query);
  d.set_body("smart_query_preview", smart_query_preview);
  d.set_body("smart_collection_list", smart_collection_list);
  d.set_body("smart_collection_count", smart_collection_count);
  d.set_body("collection_tree_counts", collection_tree_counts);
  d.set_body("collection_folder_count", collection_folder_count);
  d.set_body("collection_folder_list", collection_folder_list);
  d.set_body("collection_contains_file", collection_contains_file);
}

// Creates one new UnionSnapshot and one new CollectionRevisions per call and gives the registry
// shared ownership. The UnionCache and DataEpoch that the count commands ask for are not
// registered here.
void manage_collection_states(shell::StateRegistry& registry) {
  registry.manage(std::make_shared<UnionSnapshot>());
  registry.manage(std::make_shared<domain::change_events::CollectionRevisions>());
}

}  // namespace orvane::commands::collections
