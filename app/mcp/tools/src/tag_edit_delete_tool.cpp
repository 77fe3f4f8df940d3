// orvane_tag_delete: one of the assistant's own tags deleted as the window
// deletes a tag (children move up, its assignments go), undoable from the
// snapshot journalled first.
#include "base/logging.h"
#include "base/result.h"
#include "domain_mutation/tag_tree_changes.h"
#include "domain_tags/smart_rule_tags.h"
#include "node_deletion_notice.h"
#include "tag_edit_support.h"
#include "tag_edit_tools.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;
using infra::database::Connection;
using infra::database::DbError;

mcp::BodyOutcome tag_delete_body(const shell::AppHandle& app, const TagDeleteArgs& args) {
  constexpr std::string_view kFailed = "failed to delete the tag";
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  auto rebuild = hold_rebuild_lock(*states->index, "tag delete failed");
  ORVANE_TRY(rebuild);
  auto uuid = verify_own_tag(*states->own, *states->db, args.tag_id);
  ORVANE_TRY(uuid);
  DeletionNotice notice{"tag", ""};
  auto children = infra::database::db::with_core(*states->db, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT COUNT(*), (SELECT name FROM tags WHERE id = ?1) FROM tags "
                                       "WHERE parent_id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{args.tag_id}));
    ORVANE_TRY(stmt.step());
    ORVANE_TRY_ASSIGN(auto n, stmt.get_u32(0));
    ORVANE_TRY_ASSIGN(auto name, stmt.get_opt_text(1));
    notice.name = name.value_or("");
    return n;
  });
  if (!children) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "変更系: タグ削除の子数取得に失敗",
                    {{"error", children.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, std::string(kFailed), std::nullopt});
  }
  // The smart collections whose rules name it select nothing once it is
  // gone: said, as the command line and the deletion preview say it.
  std::vector<std::string> warnings;
  for (const auto& name : domain::tags::smart_collections_naming_tags(*states->db, {std::int64_t{args.tag_id}}))
    warnings.push_back(domain::tags::tag_deletion_smart_warning(name));
  mut::TagChangeContext ctx{*states->db, *states->index, *states->history, nullptr};
  auto deleted = mut::delete_tag_journaled(ctx, args.tag_id, /*own=*/true, /*confirmed=*/false);
  rebuild->reset();
  if (!deleted) {
    // A deletion rolled back after the fact puts the tag back, under a new
    // row id where its old one is held; the record follows its uuid there, so
    // the tag stays the assistant's.
    states->own->follow_catalogue(*states->db);
    return unexpected(to_mcp_error(deleted.error()));
  }
  states->own->unbind_own_tag(args.tag_id);
  broadcast_tags_changed(app);
  const auto step = states->history->current();
  announce_assistant_deletion(app, notice, step.exists && !step.undone);
  json::Json reply = json::Json::object();
  reply["deleted"] = true;
  reply["children_moved"] = *children;
  reply["undo_available"] = step.exists && !step.undone;
  if (!warnings.empty()) reply["warnings"] = std::move(warnings);
  return mcp::BodyReply{std::move(reply), "tag=" + std::to_string(args.tag_id) + " deleted (children_moved=" +
                                               std::to_string(*children) + ")"};
}

}  // namespace orvane::mcp_tools
