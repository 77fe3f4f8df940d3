// orvane_library_stats, orvane_tag_stats and orvane_vocab_ucs.
#include "stats_tools.h"

#include "base/logging.h"
#include "base/unicode.h"
#include "database/libraries.h"
#include "domain_organize/mcp_error_map.h"
#include "domain_scratch/scratch_store.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/catalogue_lookups.h"
#include "domain_search/text_util.h"
#include "domain_tags/ucs.h"
#include "mcp_support/tag_checks.h"
#include "search_index/live_reads.h"
#include "search_states.h"

namespace orvane::mcp_tools {

namespace si = search_index;

namespace {

mcp::McpError logged_internal(std::string_view message, std::string_view log_line, std::string_view cause) {
  logging::record(logging::Level::Warn, "orvane::mcp::tools", log_line, logging::Fields{{"error", std::string(cause)}});
  return mcp::McpError{mcp::kInternalError, std::string(message), std::nullopt};
}

// The rows of the active set's libraries, or none when no set is active.
Result<std::optional<si::RowSet>, std::string> active_set_rows(infra::database::Db& db, si::IndexAccess& index) {
  auto members = domain::search::library_set_member_ids(db);
  if (!members) return unexpected(members.error());
  if (!*members) return std::optional<si::RowSet>{};
  auto rows = si::files_of_libraries(index, **members);
  if (!rows) return unexpected(rows.error());
  return std::optional<si::RowSet>(std::move(*rows));
}

}  // namespace

mcp::BodyOutcome library_stats_body(const shell::AppHandle& app, mcp::McpHandler& handler) {
  constexpr std::string_view kFailed = "failed to compute library stats";
  constexpr std::string_view kLog = "MCP: ライブラリ集計の取得に失敗";
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) return unexpected(logged_internal(kFailed, kLog, "catalogue not available"));
  auto list = infra::database::load_library_list(*db);
  if (!list) return unexpected(logged_internal(kFailed, kLog, list.error().display()));
  auto members = domain::search::library_set_member_ids(*db);
  if (!members) return unexpected(logged_internal(kFailed, kLog, members.error()));
  std::uint64_t libraries = 0;
  std::uint64_t files = 0;
  for (const auto& l : list->entries) {
    if (*members && std::find((*members)->begin(), (*members)->end(), l.id) == (*members)->end()) continue;
    ++libraries;
    files += l.file_count;
  }
  const auto& deps = handler.deps();
  json::Json reply = json::Json::object();
  reply["library_count"] = si::saturate_u32(libraries);
  reply["total_files"] = files;
  reply["edition"] = deps.edition;
  reply["collection_tree_disclosed"] = deps.collection_tree_disclosed();
  reply["op_index_enabled"] = deps.op_index_enabled();
  auto scratch = app.state().try_get<domain::scratch::ScratchStore>();
  if (!scratch) {
    logging::record(logging::Level::Warn, "orvane::scratch", "MCP: スクラッチ領域が使えないため件数を null で返す (0 と区別する)");
    reply["scratch_count"] = nullptr;
  } else if (auto n = domain::scratch::count_scratch_items(*scratch); n) {
    reply["scratch_count"] = *n;
  } else {
    logging::record(logging::Level::Warn, "orvane::scratch", "MCP: スクラッチ件数の取得に失敗 (null で返す)",
                    logging::Fields{{"error", n.error().display()}});
    reply["scratch_count"] = nullptr;
  }
  std::string detail = std::to_string(libraries) + " libraries / " + std::to_string(files) + " files";
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

mcp::BodyOutcome tag_stats_body(const shell::AppHandle& app) {
  constexpr std::string_view kFailed = "failed to compute tag stats";
  constexpr std::string_view kLog = "MCP: タグ集計の構築に失敗";
  SearchStates states = search_states(app);
  if (!states.db || !states.index) return unexpected(logged_internal(kFailed, kLog, "catalogue or index not available"));
  auto access = states.index->read();
  if (!access) return unexpected(logged_internal(kFailed, kLog, access.error()));
  auto in_set = active_set_rows(*states.db, *access);
  if (!in_set) return unexpected(logged_internal(kFailed, kLog, in_set.error()));
  auto every = si::every_indexed_row(*access);
  if (!every) return unexpected(logged_internal(kFailed, kLog, every.error()));
  si::RowSet all = std::move(*every);
  if (*in_set) all &= **in_set;
  std::uint64_t tag_count = 0;
  si::RowSet tagged, ucs;
  auto read = si::read_tag_tree(*access, [&](const si::TagIndex& t) {
    tag_count = t.tags.size();
    for (auto root : t.root_tag_ids) {
      tagged |= t.files_with_tag_deep(root);
      const auto* node = t.node(root);
      if (!node || domain::search::ascii_lowercase(node->name) != "ucs") continue;
      ucs |= t.files_with_tag(root);
      for (auto category : node->children) {
        if (!mcp_support::is_ucs_tag(t, category)) continue;
        ucs |= t.files_with_tag(category);
        if (const auto* c = t.node(category)) {
          for (auto sub : c->children) {
            if (mcp_support::is_ucs_tag(t, sub)) ucs |= t.files_with_tag(sub);
          }
        }
      }
    }
  });
  if (!read) return unexpected(logged_internal(kFailed, kLog, read.error()));
  if (*in_set) {
    tagged &= **in_set;
    ucs &= **in_set;
  }
  std::uint64_t total = all.cardinality();
  std::uint64_t tagged_n = tagged.cardinality();
  std::uint64_t untagged = total > tagged_n ? total - tagged_n : 0;
  json::Json reply = json::Json::object();
  reply["tag_count"] = si::saturate_u32(tag_count);
  reply["tagged_files"] = tagged_n;
  reply["untagged_files"] = untagged;
  reply["ucs_tagged_files"] = ucs.cardinality();
  std::string detail = std::to_string(tag_count) + " tags / " + std::to_string(tagged_n) + " tagged / " +
                       std::to_string(untagged) + " untagged / " + std::to_string(ucs.cardinality()) + " ucs-tagged";
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

mcp::BodyOutcome vocab_ucs_body(const shell::AppHandle& app) {
  constexpr std::string_view kFailed = "failed to compute ucs holdings";
  constexpr std::string_view kLog = "MCP: UCS 所蔵件数の集計に失敗";
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) return unexpected(logged_internal(kFailed, kLog, "catalogue not available"));
  auto members = domain::search::library_set_member_ids(*db);
  if (!members) return unexpected(logged_internal(kFailed, kLog, members.error()));
  auto holdings = domain::search::ucs_holdings_counts(*db, *members);
  if (!holdings) return unexpected(logged_internal(kFailed, kLog, holdings.error()));
  json::Json categories = json::Json::array();
  std::map<std::string, std::size_t> position;  // category text -> index in `categories`
  for (const auto& e : domain::tags::ucs_catalog()) {
    std::string key = to_lower(domain::search::trim_unicode_whitespace(e.category + " - " + e.subcategory));
    auto it = holdings->find(key);
    std::uint32_t n = it == holdings->end() ? 0 : it->second;
    auto [slot, added] = position.emplace(e.category, categories.size());
    if (added) {
      json::Json c = json::Json::object();
      c["category"] = domain::organize::sanitize_display_name(e.category);
      c["holdings"] = 0;
      c["subcategories"] = json::Json::array();
      categories.push_back(std::move(c));
    }
    json::Json& c = categories[slot->second];
    c["holdings"] = c["holdings"].get<std::uint32_t>() + n;
    json::Json sub = json::Json::object();
    sub["cat_id"] = domain::organize::sanitize_display_name(e.cat_id);
    sub["subcategory"] = domain::organize::sanitize_display_name(e.subcategory);
    sub["holdings"] = n;
    c["subcategories"].push_back(std::move(sub));
  }
  std::string detail = std::to_string(categories.size()) + " categories";
  json::Json reply = json::Json::object();
  reply["categories"] = std::move(categories);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
