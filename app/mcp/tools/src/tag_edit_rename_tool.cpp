// orvane_tag_rename: a new name for one of the assistant's own tags.
#include "domain_mutation/tag_paths.h"
#include "domain_mutation/tag_tree_changes.h"
#include "tag_edit_support.h"
#include "tag_edit_tools.h"
#include "tree_support_state.h"
#include "name_bound.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;

// Settles the name on its own first, trimmed, non-empty, without a slash and within the length
// bound, so a bad name costs neither lock nor database read. Ownership is then verified under the
// rebuild lock, which is held through the journalled rename and dropped before the registry and
// the windows follow.
mcp::BodyOutcome tag_rename_body(const shell::AppHandle& app, const TagRenameArgs& args) {
  constexpr std::string_view kFailed = "tag rename failed";
  const std::string name = mut::trim_white_space(args.new_name);
  // Tested after trimming, so a name of blanks alone is refused here.
  if (name.empty()) return unexpected(mcp::invalid_params("new_name must not be empty"));
  if (name.find('/') != std::string::npos) {
    return unexpected(mcp::invalid_params("tag names must not contain \"/\" (it is the path separator)"));
  }
  ORVANE_TRY(refuse_too_long_name(name));
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  auto rebuild = hold_rebuild_lock(*states->index, kFailed);
  ORVANE_TRY(rebuild);
  if (auto own = verify_own_tag(*states->own, *states->db, args.tag_id); !own) return unexpected(own.error());
  auto own = states->own;
  auto index = states->index;
  mut::TagChangeContext ctx{*states->db, *states->index, *states->history, [own, index](std::uint32_t id) {
                              // A sibling that cannot be judged is the user's: never named.
                              return tag_may_be_revealed(*own, *index, id, "tag rename failed").value_or(false);
                            }};
  auto renamed = mut::rename_tag_journaled(ctx, args.tag_id, name);
  rebuild->reset();
  if (!renamed) return unexpected(to_mcp_error(renamed.error()));
  // Reached only once the rename is written, so a refused one leaves the recorded name as it was.
  own->rename_own_tag(args.tag_id, name);
  broadcast_tags_changed(app);
  // The detail quotes the name as it was sent, while the tag carries the trimmed one.
  return ok_reply("tag=" + std::to_string(args.tag_id) + " renamed to \"" + args.new_name + "\"");
}

}  // namespace orvane::mcp_tools
