// orvane_tag_sort_children: one level of the tag tree in natural name order,
// the children of one of the assistant's own tags or the top level.
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tree_change.h"
#include "tag_edit_support.h"
#include "tag_edit_tools.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;

mcp::BodyOutcome tag_sort_children_body(const shell::AppHandle& app, const TagSortChildrenArgs& args) {
  constexpr std::string_view kFailed = "failed to sort the tag children";
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  auto rebuild = hold_rebuild_lock(*states->index, "tag sort failed");
  ORVANE_TRY(rebuild);
  std::optional<std::string> parent;
  if (args.tag_id) {
    auto uuid = verify_own_tag(*states->own, *states->db, *args.tag_id);
    ORVANE_TRY(uuid);
    parent = std::move(*uuid);
  }
  std::vector<mut::TreeStep> steps;
  steps.push_back(mut::children_order_step(*states->db, "tag", parent));
  // A level already in order records nothing and keeps the previous undo step.
  auto sorted = mut::run_tree_change_journaled(*states->db, *states->history, std::move(steps), kFailed);
  if (!sorted) return unexpected(to_mcp_error(sorted.error()));
  if (!sorted->empty()) {
    if (auto refreshed = mut::refresh_index_tag_definitions(*states->db, *states->index); !refreshed) {
      // The new order stays written and stays the undo step.
      return unexpected(mcp::internal_error("tag sort failed", refreshed.error()));
    }
  }
  rebuild->reset();
  broadcast_tags_changed(app);
  return ok_reply("tag=" + optional_number_text(args.tag_id) + " children sorted by name");
}

}  // namespace orvane::mcp_tools
