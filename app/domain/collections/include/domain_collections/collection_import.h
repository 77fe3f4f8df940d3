#pragma once
// The database side of importing collections from a collection file: each
// collection's sounds matched to files of the registered libraries, then
// written as a new collection under a free name or over a same-name one, with
// every outcome counted for the import's report. And the take-back of user
// data that an overwriting library import had copied.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::collections {

using infra::database::Connection;
using infra::database::DbError;

struct ImportedItem {
  std::string file_name;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint64_t> total_samples;
  std::string relative_path;  // as the exporting program stored it
};

struct ImportedCollection {
  std::string name;
  std::vector<ImportedItem> items;
  std::optional<std::string> color;
  std::optional<std::string> sort_key;
  std::optional<std::string> sort_direction;
};

struct MatchCandidate {
  std::uint32_t library_id = 0;
  std::uint32_t file_id = 0;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint64_t> total_samples;
  std::string relative_path;
};

// Normalised file name (NFC, then full lower-casing) -> candidates, in fill order.
using MatchingIndex = std::unordered_map<std::string, std::vector<MatchCandidate>>;
// Lower is better, compared field by field: path differs, path-name grade, order.
using MatchCost = std::tuple<bool, int, std::size_t>;
using MatchCostFn = std::function<MatchCost(const ImportedItem&, const MatchCandidate&, std::size_t order)>;

enum class MatchPrecision { Exists, Size, Header };

struct OverLimit {
  std::string name;
  std::uint32_t count = 0;
  bool operator==(const OverLimit&) const = default;
};

struct ImportStats {
  std::uint32_t folder_count = 0;
  std::uint32_t overwritten_folder_count = 0;
  std::uint32_t collection_count = 0;
  std::uint32_t item_count = 0;
  std::uint32_t total_item_count = 0;
  std::uint32_t skipped_collection_count = 0;
  std::uint32_t renamed_count = 0;
  std::uint32_t overwritten_collection_count = 0;
  std::uint32_t skipped_locked_count = 0;
  std::uint32_t skipped_kind_count = 0;
  std::vector<OverLimit> over_limit;
};

struct CollectionImportContext {
  bool inherit_colors = false;
  bool overwrite = false;
  MatchPrecision precision = MatchPrecision::Exists;
  MatchingIndex index;
  MatchCostFn cost;                       // empty: the plain path comparison
  std::set<std::string> taken_names;      // normalised names of every collection
  std::set<std::uint32_t> library_ids;    // registered libraries
  std::set<std::int64_t> overwritten_ids;
  ImportStats stats;
  std::int64_t timestamp = 0;
};

// A collection holds at most this many sounds.
inline constexpr std::size_t kMaxCollectionItems = 20000;

std::string normalise_name(std::string_view name);

// Inside the caller's transaction on the core connection.
[[nodiscard]] Result<void, DbError> import_collection_tree(Connection& core,
                                                          const ImportedCollection& collection,
                                                          std::optional<std::int64_t> parent,
                                                          CollectionImportContext& context);
std::vector<std::pair<std::uint32_t, std::uint32_t>> match_imported_items(
    const std::vector<ImportedItem>& items, const CollectionImportContext& context);
const std::vector<MatchCandidate>* match_candidates_by_file_name(const MatchingIndex& index,
                                                                 std::string_view file_name);
std::optional<MatchCandidate> best_match_candidate(const ImportedItem& item,
                                                   const std::vector<MatchCandidate>& candidates,
                                                   MatchPrecision precision,
                                                   const MatchCostFn& cost = {});
std::string unique_imported_collection_name(std::string_view name,
                                            const std::set<std::string>& taken_normalised);

// What an overwriting library import copied into a library and takes back.
struct UserDataTakeBack {
  std::vector<std::pair<std::int64_t, std::int64_t>> tags;     // (file id, tag id) to remove
  std::vector<std::pair<std::int64_t, std::int64_t>> ratings;  // (file id, rating) to write
  std::vector<std::pair<std::string, std::optional<std::string>>> folder_colors;
};

// On a connection of its own to the library's meta.db, in one immediate
// transaction. Errors: the database error (rolled back).
[[nodiscard]] Result<void, DbError> restore_library_user_data(const std::filesystem::path& meta_db,
                                                             const UserDataTakeBack& take_back);

}  // namespace orvane::domain::collections
