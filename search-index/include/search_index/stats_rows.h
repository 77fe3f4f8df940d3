#pragma once
// Flat records for the command line's statistics: one per selected sound, from
// the live index for library sounds and from the scratch list for scratch
// items, so that grouping needs no further lookups.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "search_index/state.h"

namespace orvane::search_index {

// One selected item. Library id 0 marks a scratch item; its scratch id is `file_id`.
struct StatsItem {
  std::uint32_t library_id = 0;
  std::uint32_t row = 0;
  std::int64_t file_id = 0;
};

using StatsKey = std::pair<std::uint32_t, std::int64_t>;  // (library id, file id)

// What the catalogue tells about the selected library sounds. The application
// implements it over its databases.
class StatsCatalogue {
 public:
  virtual ~StatsCatalogue() = default;
  // Library id -> display name; an error text ends the whole operation.
  virtual Result<std::map<std::uint32_t, std::string>, std::string> library_names() = 0;
  // Ratings and UCS values of the keys that have one; a library that cannot be
  // read is simply missing.
  virtual std::map<StatsKey, std::uint8_t> ratings_for_files(const std::vector<StatsKey>& keys) = 0;
  virtual std::map<StatsKey, std::string> ucs_values_for_files(const std::vector<StatsKey>& keys) = 0;
};

struct ScratchStatsRecord {
  std::int64_t id = 0;
  std::string file_name;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::uint32_t> bit_depth;
  bool is_float = false;
  std::optional<std::uint32_t> channels;
  std::int64_t size_bytes = 0;
};

struct ScratchSnapshot {
  std::vector<ScratchStatsRecord> items;
  // The item's metadata value for a key, or none.
  std::function<std::optional<std::string>(std::int64_t id, std::string_view key)> meta_value;
};

inline constexpr std::string_view kScratchLibraryName = "Scratch";

struct StatsRecord {
  std::string library;
  std::vector<std::string> tags;  // tag paths, library sounds only
  std::optional<std::string> bit_depth_label;
  std::optional<std::string> ucs;
  bool scratch = false;
  std::uint32_t row = 0;  // the index row of a library sound
  std::int64_t size_bytes = 0;
  std::optional<std::string> format_label;
  std::uint32_t duration_ms = 0;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint8_t rating = 0;
};

struct StatsError {
  std::string code = "internal";
  std::string message;  // "internal error: {}"
};

// Library sounds first (input order), then the scratch items that the
// snapshot has (input order; unknown ids are dropped). Fails only when the
// library list cannot be read or the index cannot be taken. Takes the index's
// rebuild guard shared and its column store and tag index while it reads them.
Result<std::vector<StatsRecord>, StatsError> build_stats_rows(StatsCatalogue& catalogue,
                                                              SearchIndexState& state,
                                                              const std::vector<StatsItem>& items,
                                                              const ScratchSnapshot& scratch);

}  // namespace orvane::search_index
