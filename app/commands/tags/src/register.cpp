// The tag and rating commands' bodies and the change states set-up manages.
#include "commands_tags/register.h"

#include "database/db.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/mutation_state.h"
#include "domain_change_events/op_index.h"
#include "file_commands.h"
#include "tag_order_commands.h"
#include "tag_tree_commands.h"
#include "ucs_autotag.h"

namespace orvane::commands::tags {

// Connects the tag and rating commands to the dispatcher and puts the shared change states into
// the app's state. Each command name is bound to the function of the same name, so renaming a
// function alone leaves the name callers use unchanged.
void register_tag_commands(Dispatcher& d) {
  d.set_body("set_file_tag", set_file_tag);
  d.set_body("clear_file_tags", clear_file_tags);
  d.set_body("set_file_ratings", set_file_ratings);
  d.set_body("create_tag", create_tag);
  d.set_body("rename_tag", rename_tag);
  d.set_body("delete_tag", delete_tag);
  d.set_body("delete_tags", delete_tags);
  d.set_body("get_tag_tree", get_tag_tree);
  d.set_body("set_tag_color", set_tag_color);
  d.set_body("sort_tag_children", sort_tag_children);
  d.set_body("move_tag", move_tag);
  d.set_body("clear_all_tags", clear_all_tags);
  d.set_body("reset_ucs_autotag_cancel", reset_ucs_autotag_cancel);
  d.set_body("cancel_ucs_autotag", cancel_ucs_autotag);
  d.set_body("apply_ucs_autotag", apply_ucs_autotag);
  d.set_body("ucs_autotag_targets", ucs_autotag_targets);
}

// Database set-up has to come first: the last state created here takes its starting value from a
// setting read through the managed Db.
void manage_change_states(const shell::AppHandle& app) {
  namespace ce = domain::change_events;
  auto& state = app.state();
  state.manage(std::make_shared<ce::DataEpoch>());
  state.manage(std::make_shared<ce::MutationUiState>());
  state.manage(std::make_shared<UcsAutotagCancel>());
  auto db = state.try_get<infra::database::Db>();
  // The && skips the read when no Db is managed, and the state then starts from false instead of
  // dereferencing null.
  state.manage(std::make_shared<ce::OpIndexState>(db && ce::read_op_index_setting(*db)));
}

}  // namespace orvane::commands::tags
