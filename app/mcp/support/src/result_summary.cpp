// Summaries and replies of the search-like tools.
#include "mcp_support/result_summary.h"

#include <algorithm>
#include <unordered_map>

#include "domain_organize/mcp_error_map.h"
#include "domain_search/catalogue_lookups.h"
#include "mcp/ai_rules.h"

namespace orvane::mcp_support {

namespace si = search_index;

std::size_t duration_bucket(std::uint32_t length_ms) {
  std::size_t b = 0;
  while (b + 1 < kBucketStartsMs.size() && length_ms >= kBucketStartsMs[b + 1]) ++b;
  return b;
}

std::vector<CategoryCount> top_ucs_tally(infra::database::Db& db, const std::vector<FileKey>& keys, std::size_t limit) {
  auto values = domain::search::ucs_values_for_files(db, keys);
  std::unordered_map<std::string, std::uint32_t> counts;
  for (const auto& [key, value] : values) {
    std::string_view v = value;
    auto sep = v.find(" - ");
    if (sep != std::string_view::npos) v = v.substr(0, sep);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
    if (v.empty()) continue;
    ++counts[std::string(v)];
  }
  std::vector<CategoryCount> out;
  out.reserve(counts.size());
  for (auto& [name, n] : counts) out.push_back({name, n});
  std::sort(out.begin(), out.end(), [](const CategoryCount& a, const CategoryCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.category < b.category;
  });
  if (out.size() > limit) out.resize(limit);
  for (auto& c : out) c.category = domain::organize::sanitize_display_name(c.category);
  return out;
}

Result<ResultSummary, std::string> build_result_summary(infra::database::Db& db, si::IndexAccess& index,
                                                        const std::vector<std::uint32_t>& rows,
                                                        const std::vector<FileKey>& keys) {
  ResultSummary s;
  {
    auto store = si::lock_internal(index.parts().column_store);
    if (!store) return unexpected(std::move(store).error());
    const si::ColumnStore& cs = **store;
    for (auto r : rows) {
      std::uint32_t length = r < cs.duration_ms.size() ? cs.duration_ms[r] : 0;
      ++s.duration_buckets[duration_bucket(length)];
      std::uint8_t rating = r < cs.rating.size() ? cs.rating[r] : 0;
      ++s.ratings[std::min<std::uint8_t>(rating, 5)];
    }
  }
  s.top_ucs = top_ucs_tally(db, keys, 15);
  return s;
}

json::Json duration_histogram_json(const std::array<std::uint32_t, 6>& buckets) {
  json::Json out = json::Json::array();
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    json::Json e = json::Json::object();
    e["min_ms"] = kBucketStartsMs[b];
    if (b + 1 < buckets.size()) e["max_ms"] = kBucketStartsMs[b + 1];
    else e["max_ms"] = nullptr;
    e["count"] = buckets[b];
    out.push_back(std::move(e));
  }
  return out;
}

json::Json top_ucs_json(const std::vector<CategoryCount>& categories) {
  json::Json out = json::Json::array();
  for (const auto& c : categories) {
    json::Json e = json::Json::object();
    e["category"] = c.category;
    e["count"] = c.count;
    out.push_back(std::move(e));
  }
  return out;
}

json::Json summary_json(const ResultSummary& summary) {
  json::Json out = json::Json::object();
  out["duration_histogram"] = duration_histogram_json(summary.duration_buckets);
  json::Json ratings = json::Json::array();
  for (std::size_t r = 0; r < summary.ratings.size(); ++r) {
    json::Json e = json::Json::object();
    e["rating"] = r;
    e["count"] = summary.ratings[r];
    ratings.push_back(std::move(e));
  }
  out["rating_distribution"] = std::move(ratings);
  out["top_ucs_categories"] = top_ucs_json(summary.top_ucs);
  return out;
}

std::optional<std::string> rules_reminder_text(const std::filesystem::path& data_folder, bool rules_loaded) {
  if (rules_loaded || data_folder.empty()) return std::nullopt;
  auto read = mcp::read_ai_rules(data_folder);
  if (read.error || !read.text || read.text->empty()) return std::nullopt;
  return std::string(kRulesReminder);
}

json::Json search_reply_json(const SearchReply& reply) {
  json::Json out = json::Json::object();
  out["result_handle"] = format_handle(reply.handle);
  out["total_count"] = reply.total_count;
  out["capped"] = reply.capped;
  out["revalidated"] = reply.revalidated;
  out["summary"] = summary_json(reply.summary);
  if (reply.excluded_by_similarity) out["excluded_by_similarity"] = *reply.excluded_by_similarity;
  if (reply.rules_reminder) out["rules_reminder"] = *reply.rules_reminder;
  return out;
}

}  // namespace orvane::mcp_support
