// Checks and look-ups the tag editing tools share.
#include "tag_edit_support.h"

#include "base/logging.h"
#include "base/result.h"
#include "domain_change_events/data_changed.h"
#include "mcp_support/tag_checks.h"
#include "search_index/live_reads.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

using infra::database::Connection;
using infra::database::DbError;

// Decides whether a tag editing tool may go on, and supplies the replies and notices they have in
// common. Ownership rests on two sources that must agree, the uuid in the assistant's registry and
// the uuid in the tags row, because an id alone does not prove that the row is still the same tag.
// Callers take the rebuild lock first and verify under it, so the verdict and the change fall
// within one hold.
const std::string_view kNotOwnTag =
    "this tag was not created by MCP in this app session; only tags created via orvane_tag_create can be "
    "renamed/deleted/moved (user tags and UCS tags are read-only)";
const std::string_view kOwnTagGone = "this MCP-created tag no longer exists (it may have been deleted in the app UI)";

// The log gets the underlying lock error, the client only `failure`. The guard sits in an optional
// so that a caller can drop it early with reset(), while an early return still releases it.
Result<RebuildGuard, mcp::McpError> hold_rebuild_lock(search_index::SearchIndexState& index,
                                                       std::string_view failure) {
  auto locked = index.lock_rebuild();
  if (!locked) {
    logging::record(logging::Level::Warn, "orvane::domain::mutation", "変更系: 内部エラー",
                    {{"context", std::string(failure)}, {"error", locked.error()}});
    return unexpected(mcp::McpError{mcp::kInternalError, std::string(failure), std::nullopt});
  }
  return RebuildGuard(std::move(*locked));
}

namespace {

// The uuid the row of tag `id` carries ("" when it has none), or nothing when
// no row has that id.
Result<std::optional<std::string>, mcp::McpError> tag_row_uuid(infra::database::Db& db, std::uint32_t id) {
  auto row = infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM tags WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    if (!found) return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_opt_text(0));
    return std::optional<std::string>(uuid.value_or(""));
  });
  if (!row) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: タグの同一性確認に失敗",
                    {{"error", row.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, "failed to verify the tag", std::nullopt});
  }
  return std::move(*row);
}

}  // namespace

Result<void, mcp::McpError> refuse_missing_tag(infra::database::Db& db, std::uint32_t id) {
  auto row = tag_row_uuid(db, id);
  ORVANE_TRY(row);
  // Only the absence of a row is refused; a row without a uuid yields "" and passes.
  if (!*row) return unexpected(mcp_support::missing_tag_ids({id}));
  return {};
}

// Both sources are read before either is judged, so a failed database read is reported as such and
// never as a verdict on ownership.
Result<std::string, mcp::McpError> verify_own_tag(McpOwnRegistry& own, infra::database::Db& db, std::uint32_t id) {
  auto recorded = own.own_tag_uuid(id);
  auto row = tag_row_uuid(db, id);
  ORVANE_TRY(row);
  if (!recorded) {
    if (!*row) return unexpected(mcp_support::missing_tag_ids({id}));
    return unexpected(mcp::invalid_params(std::string(kNotOwnTag)));
  }
  // A record is stale when the row is gone, the recorded uuid is empty, or the two differ. If id 7
  // was recorded with uuid A and its row now carries B, the record is dropped, and a later call
  // for 7 is answered with kNotOwnTag instead.
  if (!*row || recorded->empty() || **row != *recorded) {
    own.unbind_own_tag(id);
    return unexpected(mcp::invalid_params(std::string(kOwnTagGone)));
  }
  return *recorded;
}

Result<bool, mcp::McpError> tag_may_be_revealed(McpOwnRegistry& own, search_index::SearchIndexState& index,
                                                std::uint32_t id, std::string_view failure) {
  // Asked first, so an own tag can be named even when the index cannot be read.
  if (own.is_own_tag(id)) return true;
  auto access = index.read();
  if (!access) return unexpected(mcp::internal_error(failure, access.error()));
  auto ucs = search_index::read_tag_tree(
      *access, [id](const search_index::TagIndex& tags) { return mcp_support::is_ucs_tag(tags, id); });
  // Taking the access and reading the tree fail separately, and both answer with `failure`.
  if (!ucs) return unexpected(mcp::internal_error(failure, ucs.error()));
  return *ucs;
}

void broadcast_tags_changed(const shell::AppHandle& app) {
  domain::change_events::broadcast_data_changed(app, {domain::change_events::DataDomain::Tags});
}

mcp::BodyReply ok_reply(std::string detail) {
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

std::string optional_number_text(const std::optional<std::uint32_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : std::string("None");
}

}  // namespace orvane::mcp_tools
