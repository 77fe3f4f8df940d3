// orvane_tag_move: one of the assistant's own tags under another of them, or
// to the top level, at a 1-based place among the destination's children.
#include "domain_mutation/tag_tree_changes.h"
#include "tag_edit_support.h"
#include "tag_edit_tools.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;

// Refuses a zero position or a foreign destination before taking the rebuild lock, then verifies
// the moved tag and its destination under the lock and passes a 0-based slot to the journalled
// move. Windows are told only after the move succeeded and the lock is gone.
mcp::BodyOutcome tag_move_body(const shell::AppHandle& app, const TagMoveArgs& args) {
  if (args.position && *args.position == 0) {
    return unexpected(mcp::invalid_params("position is 1-based (the first position is 1)"));
  }
  // Position 1 becomes slot 0 and 3 becomes 2. The zero check above keeps the subtraction from
  // wrapping to 0xFFFFFFFF, the slot used when no position is given.
  const std::uint32_t slot = args.position ? *args.position - 1 : 0xFFFFFFFFu;
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  // An id without a row gets the missing-tag error first; only an existing tag gets the text
  // below.
  if (args.new_parent_tag_id && !states->own->is_own_tag(*args.new_parent_tag_id)) {
    ORVANE_TRY(refuse_missing_tag(*states->db, *args.new_parent_tag_id));
    return unexpected(mcp::invalid_params(
        "destination must be a tag created via orvane_tag_create in this app session; omit new_parent_tag_id to "
        "move to the root"));
  }
  auto rebuild = hold_rebuild_lock(*states->index, "tag move failed");
  ORVANE_TRY(rebuild);
  if (auto own = verify_own_tag(*states->own, *states->db, args.tag_id); !own) return unexpected(own.error());
  if (args.new_parent_tag_id) {
    // The earlier check asked only whether the id is recorded; this one also compares its uuid
    // with the row.
    if (auto own = verify_own_tag(*states->own, *states->db, *args.new_parent_tag_id); !own) {
      return unexpected(own.error());
    }
  }
  mut::TagChangeContext ctx{*states->db, *states->index, *states->history, nullptr};
  auto moved = mut::move_tag_journaled(ctx, args.tag_id, args.new_parent_tag_id, slot);
  rebuild->reset();
  if (!moved) return unexpected(to_mcp_error(moved.error()));
  broadcast_tags_changed(app);
  return ok_reply("tag=" + std::to_string(args.tag_id) + " moved to parent=" +
                  optional_number_text(args.new_parent_tag_id) + " position=" + optional_number_text(args.position));
}

}  // namespace orvane::mcp_tools
