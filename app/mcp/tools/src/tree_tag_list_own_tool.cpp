// orvane_tag_list_own: the tags the assistant created in this run and that
// still exist, under the names it gave them, with their current parent.
#include <map>

#include "base/logging.h"
#include "base/result.h"
#include "domain_organize/mcp_error_map.h"
#include "mcp_tools/own_registry.h"
#include "search_index/live_reads.h"
#include "tree_support_state.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {
namespace {

using infra::database::Connection;
using infra::database::DbError;

// Lists the recorded tags that still exist by joining three sources: the registry for ids and
// given names, the tags table for the current uuid and parent, and the search index for file
// counts. The table is read first and the index afterwards, so the two are not one snapshot. The
// recorded list drives every step, and its order is what ties a count to its tag.
constexpr std::string_view kFailed = "failed to list MCP-created tags";

struct TagRow {
  std::string uuid;
  std::optional<std::int64_t> parent;
};

}  // namespace

mcp::BodyOutcome tag_list_own_body(const shell::AppHandle& app) {
  auto own = shared_own_registry(app);
  std::vector<std::pair<std::uint32_t, OwnEntry>> recorded = own->tags();  // ascending id
  auto db = required_db(app);
  ORVANE_TRY(db);
  auto index = required_index(app);
  ORVANE_TRY(index);
  auto rows = infra::database::db::with_core(
      **db, [&](Connection& c) -> Result<std::map<std::uint32_t, TagRow>, DbError> {
        std::map<std::uint32_t, TagRow> out;
        ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT uuid, parent_id FROM tags WHERE id = ?1"));
        for (const auto& [id, entry] : recorded) {
          // The statement is prepared once and reused, so it must be reset before the next id can
          // be bound. An id without a row is left out of the map, which later marks the tag as
          // deleted.
          st.reset();
          ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
          ORVANE_TRY_ASSIGN(bool row, st.step());
          if (!row) continue;
          TagRow r;
          ORVANE_TRY_ASSIGN(auto uuid, st.get_opt_text(0));
          r.uuid = uuid.value_or("");
          ORVANE_TRY_ASSIGN(r.parent, st.get_opt_i64(1));
          out.emplace(id, std::move(r));
        }
        return out;
      });
  if (!rows) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: 作成タグ一覧の取得に失敗",
                    {{"error", rows.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, std::string(kFailed), std::nullopt});
  }
  auto access = (*index)->read();
  if (!access) return unexpected(mcp::internal_error(kFailed, access.error()));
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : recorded) ids.push_back(id);
  // Counts are asked for every recorded id, deleted ones included, so that the result lines up
  // with the recorded list.
  auto counts = search_index::tagged_file_counts(*access, ids);
  if (!counts) return unexpected(mcp::internal_error(kFailed, counts.error()));

  json::Json list = json::Json::array();
  std::size_t position = 0;
  for (const auto& [id, entry] : recorded) {
    // The position moves on before any tag is skipped. With recorded ids 4, 7 and 9 and 7 deleted,
    // 9 still reads the third count; advancing only for listed tags would give it the count of 7.
    const std::uint64_t files = (*counts)[position++];
    auto row = rows->find(id);
    // A matching id is not enough: the row's uuid must also equal the recorded one, so a different
    // tag under the same id is not reported as the assistant's.
    if (row == rows->end() || entry.uuid.empty() || entry.uuid != row->second.uuid) continue;
    json::Json item = json::Json::object();
    item["id"] = id;
    item["name"] = domain::organize::sanitize_display_name(entry.name);
    item["parent_tag_id"] =
        row->second.parent ? json::Json(*row->second.parent) : json::Json(nullptr);
    // Clamped rather than cut to 32 bits: 4294967296 files are reported as 4294967295, where a
    // plain cast would give 0.
    item["attached_files"] =
        files > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(files);
    list.push_back(std::move(item));
  }
  std::string detail = std::to_string(list.size()) + " tags";
  json::Json reply = json::Json::object();
  reply["tags"] = std::move(list);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
