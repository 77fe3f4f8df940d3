#pragma once
// The database side of importing collections from a collection file: the rule
// that finds, among the registered libraries' files, the one a member names,
// and the writing of one collection as a new collection under a free name or
// over a same-name one, with every outcome counted for the import's report.
// And the take-back of user data that an overwriting library import had copied.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/unicode.h"
#include "database/connection.h"
#include "database/errors.h"
#include "database/root_matching.h"
#include "domain_collections/imported_tree.h"
#include "domain_collections/member_order.h"

namespace orvane::domain::collections {

using infra::database::Connection;
using infra::database::DbError;
using infra::database::MatchPrecision;

// NFC, then full Unicode lower-casing: how file, folder and library names compare.
std::string match_key(std::string_view text);
// The match key of a relative path with backslashes read as '/'.
std::string path_key(std::string_view path);

// One registered library file that may stand for a member. The keys are
// computed once, when the index is filled, so ranking compares plain bytes.
struct MatchCandidate {
  std::optional<std::int64_t> sample_rate, channels, bit_depth, total_samples;
  std::string library_display_name;
  std::optional<std::string> library_folder_name;
  std::optional<std::string> relative_path;
  std::int64_t library_created_at = 0;
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  std::int64_t size_bytes = 0;
  // match_key / path_key of the texts above.
  std::string display_key;
  std::optional<std::string> folder_key, path_key;
};
// Fills the keys of a candidate from its texts.
void set_candidate_keys(MatchCandidate& candidate);

// Match key of a file name -> the files of that name, in reading order.
using MatchIndex = std::unordered_map<std::string, std::vector<MatchCandidate>>;

// Lower is better, field by field.
struct MatchScore {
  std::uint8_t path_mismatch = 1;  // 0: the member's relative path
  std::uint8_t library_rank = 2;   // 0: its library's folder name, 1: its display name
  std::int64_t library_created_at = 0;
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  auto operator<=>(const MatchScore&) const = default;
};

// The member's keys, computed once per member rather than once per candidate.
struct MemberKeys {
  std::optional<std::string> path, folder, display;
};
MemberKeys member_keys(const ColItem& member);

MatchScore score_match_candidate(const MemberKeys& member, const MatchCandidate& candidate);
MatchScore score_match_candidate(const ColItem& member, const MatchCandidate& candidate);
// The candidates under the file name's match key; empty when there are none.
const std::vector<MatchCandidate>& find_match_candidates(const MatchIndex& index,
                                                         std::string_view file_name);
// The passing candidate with the lowest score (the earlier on a tie), or none.
const MatchCandidate* choose_match_candidate(const ColItem& member,
                                             const std::vector<MatchCandidate>& candidates,
                                             MatchPrecision precision);

// A collection holds at most this many sounds.
inline constexpr std::size_t kMaxCollectionItems = 20000;

struct CollectionImportOptions {
  std::optional<std::uint32_t> target_folder_id;
  bool inherit_colors = false;
  bool overwrite = false;
  MatchPrecision precision = MatchPrecision::Exists;
};

struct OverLimit {
  std::string name;
  std::uint32_t count = 0;
  bool operator==(const OverLimit&) const = default;
};

struct CollectionImportCounts {
  std::uint32_t folder_count = 0;
  std::uint32_t collection_count = 0;
  std::uint32_t item_count = 0;
  std::uint32_t total_item_count = 0;
  std::uint32_t skipped_collection_count = 0;
  std::uint32_t renamed_count = 0;
  std::vector<OverLimit> over_limit;
  std::uint32_t overwritten_folder_count = 0;
  std::uint32_t overwritten_collection_count = 0;
  std::uint32_t skipped_locked_count = 0;
  std::uint32_t skipped_kind_count = 0;
  bool operator==(const CollectionImportCounts&) const = default;
};

// Taken names (their name_key, the rule of tree names) with, per base name,
// the first number not yet
// known to be taken: a file of many same-name nodes numbers them in
// linear time. Names are only ever added during an import, so the hint stays true.
struct TakenNames {
  std::set<std::string> keys;
  std::unordered_map<std::string, std::uint64_t> next_number;
  bool contains(std::string_view name) const { return keys.count(name_key(name)) != 0; }
  void add(std::string_view name) { keys.insert(name_key(name)); }
};

// A collection or smart collection among a parent's children, as the
// overwrite's same-name search finds it.
struct SiblingCollection {
  std::int64_t id = 0;
  bool smart = false;
  bool locked = false;
};

struct CollectionImportContext {
  const MatchIndex* index = nullptr;
  CollectionImportOptions options;
  TakenNames collection_names;  // every collection and smart collection
  std::unordered_map<std::optional<std::int64_t>, TakenNames> folder_names;  // by parent folder
  std::set<std::uint32_t> library_ids;                                       // registered libraries
  // Collections this import created or overwrote: a later namesake in the
  // same file never replaces them, so no imported collection is lost.
  std::set<std::int64_t> written_ids;
  CollectionImportCounts counts;
  std::int64_t import_time = 0;
  // Read from the database once per parent, then kept up to date by the
  // import, which is the only writer inside its transaction: a file of many
  // siblings costs one scan of them, not one per collection.
  std::unordered_map<std::optional<std::int64_t>,
                     std::unordered_map<std::string, SiblingCollection>>
      sibling_collections;  // first child of each name_key, in row order
  std::unordered_map<std::optional<std::int64_t>, std::int64_t> next_collection_place;
};

// Adds 1 unless the counter is full.
void bump(std::uint32_t& counter);

// The distinct (library id, file id) pairs the members resolve to, in first
// occurrence order, leaving out files of libraries no longer registered.
std::vector<MemberKey> match_collection_members(
    const std::vector<ColItem>& members, const CollectionImportContext& context);

// The name infra::database::unique_name gives (`name` when free; else the name
// without its trailing " (n)" groups and the first free " (n)"), found from
// the remembered number for the base name so a run of same-name nodes does
// not count up from 1 each time. Does not add the result.
std::string unique_collection_name(std::string_view name, TakenNames& taken);

// Writes one collection of the file below `parent`: created, overwritten or
// counted as skipped. Inside the caller's transaction on the core connection.
[[nodiscard]] Result<void, DbError> insert_imported_collection(Connection& core,
                                                               const ColCollection& collection,
                                                               std::optional<std::int64_t> parent,
                                                               CollectionImportContext& context);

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
