// Summaries and replies of the search-like tools.
#include "mcp_support/result_summary.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "domain_organize/mcp_error_map.h"
#include "domain_search/catalogue_lookups.h"
#include "domain_search/text_util.h"
#include "domain_tags/ucs.h"
#include "mcp/ai_rules.h"
#include "mcp_support/query_evaluation.h"
#include "search_index/live_reads.h"
#include "search_index/text.h"

namespace orvane::mcp_support {

namespace si = search_index;

// Condenses a list of result rows into counts by duration, rating and UCS category, and writes
// these and the search reply as JSON. `build_result_summary` fills the first two in one walk over
// the row columns and gets the third from `top_ucs_tally`. The tally counts the index's
// lower-cased text, then goes to the catalogue for the spelling of the few unofficial categories
// that can be shown. The JSON functions only format what they are given.
std::size_t duration_bucket(std::uint32_t length_ms) {
  // Moves on while the next bucket's start has been reached, so a length equal to a start belongs
  // to the bucket that begins there. The last bucket has no upper end.
  std::size_t b = 0;
  while (b + 1 < kBucketStartsMs.size() && length_ms >= kBucketStartsMs[b + 1]) ++b;
  return b;
}

namespace {

std::vector<CategoryCount> ranked(const std::unordered_map<std::string, std::uint32_t>& counts, std::size_t limit) {
  std::vector<CategoryCount> out;
  out.reserve(counts.size());
  for (auto& [name, n] : counts) out.push_back({name, n});
  // Ties are broken by name, because the order of an unordered map is not fixed. With a limit of
  // 2, A:3, B:5, C:3 gives B, A.
  std::sort(out.begin(), out.end(), [](const CategoryCount& a, const CategoryCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.category < b.category;
  });
  if (out.size() > limit) out.resize(limit);
  // Names are cleaned for display only after sorting and cutting, so cleaning affects neither the
  // order nor the choice.
  for (auto& c : out) c.category = domain::organize::sanitize_display_name(c.category);
  return out;
}

// Official category names by their indexed (lower-cased) form.
const std::unordered_map<std::string, std::string>& official_categories() {
  // Built once, on first use, and then only read. `emplace` keeps the first entry when several
  // have the same category.
  static const auto names = [] {
    std::unordered_map<std::string, std::string> m;
    for (const auto& e : domain::tags::ucs_catalog()) m.emplace(search_index::normalize_text(e.category), e.category);
    return m;
  }();
  return names;
}

}  // namespace

// Cuts at the first " - ", spaces included: "ambience - rain - light" gives "ambience", while
// "a-b" stays whole. The result is a view into the caller's text and must not outlive it.
std::string_view ucs_category_part(std::string_view value) {
  auto sep = value.find(" - ");
  if (sep != std::string_view::npos) value = value.substr(0, sep);
  return domain::search::trim_unicode_whitespace(value);
}

Result<std::vector<CategoryCount>, std::string> top_ucs_tally(infra::database::Db& db, si::IndexAccess& index,
                                                              const std::vector<std::uint32_t>& rows,
                                                              std::size_t limit) {
  // `sample_row` is the first row seen with this text; the original spelling is looked up through
  // it.
  struct Tally {
    std::uint32_t count = 0;
    std::uint32_t sample_row = 0;
  };
  std::unordered_map<std::string, Tally> by_text;
  {
    // A row may be visited more than once, and without this set it would be counted each time.
    std::unordered_set<std::uint32_t> seen;
    auto walked = si::visit_text_field(index, rows, kUcsTextField,
                                       [&](std::uint32_t r, std::string_view text) {
                                         if (!seen.insert(r).second) return true;  // each file once
                                         std::string_view v = ucs_category_part(text);
                                         if (v.empty()) return true;
                                         auto& t = by_text[std::string(v)];
                                         if (t.count++ == 0) t.sample_row = r;
                                         return true;
                                       });
    if (!walked) return unexpected(std::move(walked).error());
  }
  // Official categories under their own name; any other under the spelling of
  // one of its files, read back from the catalogue for the few that are shown.
  const auto& official = official_categories();
  std::unordered_map<std::string, std::uint32_t> counts;
  std::vector<std::pair<std::string, Tally>> others;
  for (auto& [v, t] : by_text) {
    if (auto it = official.find(v); it != official.end()) counts[it->second] += t.count;
    else others.emplace_back(v, t);
  }
  // Sorted as in `ranked`, by count and then by text, so the cut below keeps the largest in a
  // repeatable order.
  std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
    return a.second.count != b.second.count ? a.second.count > b.second.count : a.first < b.first;
  });
  // No more than `limit` entries are shown in the end, so further ones need no catalogue read.
  // With 40 unofficial categories and a limit of 15, at most 15 sample files are looked up.
  if (others.size() > limit) others.resize(limit);
  std::vector<std::uint32_t> sample_rows;
  for (const auto& o : others) sample_rows.push_back(o.second.sample_row);
  auto keys = keys_for_rows(index, sample_rows);
  ORVANE_TRY(keys);
  auto originals = domain::search::ucs_values_for_files(db, *keys);
  for (std::size_t i = 0; i < others.size(); ++i) {
    // The index's lower-cased text is shown if the catalogue has no usable value for the file.
    std::string shown = others[i].first;
    if (i < keys->size()) {
      if (auto it = originals.find((*keys)[i]); it != originals.end()) {
        std::string_view part = ucs_category_part(it->second);
        if (!part.empty()) shown = std::string(part);
      }
    }
    // Adds instead of assigning, so entries that end up with the same spelling share one count.
    counts[shown] += others[i].second.count;
  }
  return ranked(counts, limit);
}

Result<ResultSummary, std::string> build_result_summary(infra::database::Db& db, si::IndexAccess& index,
                                                        const std::vector<std::uint32_t>& rows,
                                                        const std::vector<FileKey>& keys) {
  ResultSummary s;
  {
    auto tallied = si::for_each_row_columns(index, rows, [&](std::uint32_t, const si::RowColumns& row) {
      // A missing duration counts as 0 ms and a missing rating as 0, so each visited row adds one
      // to both distributions. Ratings above 5 count as 5, which keeps the index within the array.
      ++s.duration_buckets[duration_bucket(row.duration_ms.value_or(0))];
      ++s.ratings[std::min<std::uint8_t>(row.rating.value_or(0), 5)];
    });
    if (!tallied) return unexpected(std::move(tallied).error());
  }
  (void)keys;
  auto top = top_ucs_tally(db, index, rows, 15);
  ORVANE_TRY(top);
  s.top_ucs = std::move(*top);
  return s;
}

json::Json duration_histogram_json(const std::array<std::uint32_t, 6>& buckets) {
  json::Json out = json::Json::array();
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    json::Json e = json::Json::object();
    e["min_ms"] = kBucketStartsMs[b];
    // The upper end is the next bucket's start and is itself excluded, as in `duration_bucket`.
    // The last bucket is open, which null says.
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
    // The position in the array is the rating itself, and ratings with a count of 0 are listed
    // too.
    e["rating"] = r;
    e["count"] = summary.ratings[r];
    ratings.push_back(std::move(e));
  }
  out["rating_distribution"] = std::move(ratings);
  out["top_ucs_categories"] = top_ucs_json(summary.top_ucs);
  return out;
}

// Gives the reminder only if the rules were not loaded yet and there is a text to load. A failed
// read or an empty text gives no reminder and no error, so it cannot make a search fail.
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
  // Optional parts are left out of the reply when they do not apply, not written as null or as an
  // empty list.
  if (reply.excluded_by_similarity) out["excluded_by_similarity"] = *reply.excluded_by_similarity;
  if (reply.rules_reminder) out["rules_reminder"] = *reply.rules_reminder;
  if (!reply.warnings.empty()) out["warnings"] = reply.warnings;
  return out;
}

}  // namespace orvane::mcp_support
