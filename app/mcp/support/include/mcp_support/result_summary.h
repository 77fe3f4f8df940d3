#pragma once
// The reply of the search-like tools and its aggregate summary: a duration
// histogram, the rating distribution and the top UCS categories, never a name.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "database/db.h"
#include "mcp_support/result_handles.h"
#include "search_index/state.h"

namespace orvane::mcp_support {

struct CategoryCount {
  std::string category;
  std::uint32_t count = 0;
};

struct ResultSummary {
  std::array<std::uint32_t, 6> duration_buckets{};
  std::array<std::uint32_t, 6> ratings{};
  std::vector<CategoryCount> top_ucs;
};

// The UCS value's place among the index's six text fields.
inline constexpr int kUcsTextField = 5;

inline constexpr std::array<std::uint32_t, 6> kBucketStartsMs = {0, 1000, 3000, 10000, 30000, 60000};
std::size_t duration_bucket(std::uint32_t length_ms);

// Over the rows (duplicates counted each time); rows past the index's end
// count as 0 ms and unrated. `rows` and `keys` name the same sounds.
Result<ResultSummary, std::string> build_result_summary(infra::database::Db& db, search_index::IndexAccess& index,
                                                        const std::vector<std::uint32_t>& rows,
                                                        const std::vector<FileKey>& keys);

// The category before the first " - " of each file's UCS value, trimmed,
// counted largest first then by bytes, cut to `limit`, each name cleaned for
// display. Read from the index's own UCS text (lower-cased when indexed), so
// no catalogue read per sound: case is folded; a category of the built-in
// catalogue is shown under its official name, any other as one of its files
// spells it (read back for the few shown).
Result<std::vector<CategoryCount>, std::string> top_ucs_tally(infra::database::Db& db,
                                                              search_index::IndexAccess& index,
                                                              const std::vector<std::uint32_t>& rows,
                                                              std::size_t limit);

// The category part of a UCS value: the text before the first " - ", trimmed.
std::string_view ucs_category_part(std::string_view value);

json::Json duration_histogram_json(const std::array<std::uint32_t, 6>& buckets);
json::Json top_ucs_json(const std::vector<CategoryCount>& categories);
json::Json summary_json(const ResultSummary& summary);

inline constexpr std::string_view kRulesReminder =
    "User rules exist. If not yet loaded this session, call orvane_rules_get.";
// The reminder while the session has not read a non-empty rules file.
std::optional<std::string> rules_reminder_text(const std::filesystem::path& data_folder, bool rules_loaded);

struct SearchReply {
  HandleId handle{};
  std::uint32_t total_count = 0;
  bool capped = false;
  bool revalidated = false;
  ResultSummary summary;
  std::optional<std::uint32_t> excluded_by_similarity;
  std::optional<std::string> rules_reminder;
  std::vector<std::string> warnings;  // what the scope left out
};
json::Json search_reply_json(const SearchReply& reply);

}  // namespace orvane::mcp_support
