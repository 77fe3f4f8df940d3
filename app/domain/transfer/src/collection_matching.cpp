/*
 * Matches the members of a collection tree with the files of the libraries by a key made from the
 * file name, and counts the result per collection without writing to a database. The wanted keys
 * are gathered first, as full strings or as hashes; the libraries are then scanned for files with
 * a wanted key, which gives an index from key to candidates. A tally runs over one collection's
 * members at a time against that index, and its counts become the nodes of the preview tree. With
 * hashes, seal() has to come between the last add() and the building of the index.
 */
#include "domain_transfer/collection_matching.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "base/logging.h"
#include "database/db.h"
#include "database/paths.h"
#include "database/root_resolver.h"

namespace orvane::domain::transfer {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;
using dbs::DbError;

constexpr std::string_view kImportTarget = "orvane::domain::collection_io::import";

// Holds at the 32-bit maximum instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t capped(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The keys come from the same match_key that read_candidates applies to the library's file names,
// so both sides compare equal.
void collect_collection_keys(const ColCollection& c, std::set<std::string>& keys) {
  for (const auto& item : c.items) keys.insert(collections::match_key(item.file_name));
}

void collect_folder_keys(const ColFolder& f, std::set<std::string>& keys) {
  for (const auto& sub : f.folders) collect_folder_keys(sub, keys);
  for (const auto& c : f.collections) collect_collection_keys(c, keys);
}

struct LibraryRow {
  std::int64_t id = 0;
  std::string uuid;
  std::string display_name;
  std::optional<std::string> root_path;
  std::int64_t created_at = 0;
};

// The last component of the library's current root, when it has one.
std::optional<std::string> library_folder_name(dbs::Db& db, const LibraryRow& lib) {
  if (!lib.root_path) return std::nullopt;
  auto current = dbs::resolve_library_root(db.root_resolver(), lib.uuid, *lib.root_path);
  if (!current) return std::nullopt;
  // A root with a trailing separator has an empty filename, so "/music/drums/" is first cut to
  // "/music/drums" and gives "drums". A bare "/" has no relative part and gives no name.
  fs::path p(*current);
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  if (!p.has_relative_path() || p.filename().empty()) return std::nullopt;
  return dbs::path_to_display_string(p.filename());
}

Result<std::vector<LibraryRow>, DbError> read_libraries(dbs::Db& db) {
  return dbs::db::with_core(db, [](dbs::Connection& c) -> Result<std::vector<LibraryRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT id, uuid, display_name, root_path, created_at FROM libraries"));
    std::vector<LibraryRow> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(auto row, st.step());
      if (!row) break;
      LibraryRow lib;
      ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
      ORVANE_TRY_ASSIGN(auto uuid, st.get_text(1));
      ORVANE_TRY_ASSIGN(auto name, st.get_text(2));
      ORVANE_TRY_ASSIGN(auto root, st.get_opt_text(3));
      ORVANE_TRY_ASSIGN(auto created, st.get_i64(4));
      lib.id = id;
      lib.uuid = std::move(uuid);
      lib.display_name = std::move(name);
      lib.root_path = std::move(root);
      lib.created_at = created;
      out.push_back(std::move(lib));
    }
    return out;
  });
}

// One library's wanted files, all or nothing.
Result<std::vector<std::pair<std::string, MatchCandidate>>, DbError> read_candidates(
    dbs::Db& db, const LibraryRow& lib, const std::optional<std::string>& folder_name,
    const std::function<bool(const std::string&)>& wanted) {
  using Rows = std::vector<std::pair<std::string, MatchCandidate>>;
  // An error in any row returns from the lambda and drops the rows collected so far, so a library
  // never contributes half of its files.
  return dbs::db::with_library(db, lib.uuid, [&](dbs::Connection& c) -> Result<Rows, DbError> {
    ORVANE_TRY_ASSIGN(auto st,
        c.prepare(
            "SELECT id, file_name, relative_path, size_bytes, sample_rate, channels, bit_depth, "
            "total_samples FROM files"));
    Rows rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(auto row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
      // The key is tested before the other columns are read, so an unwanted file costs one text
      // read.
      std::string key = collections::match_key(name);
      if (!wanted(key)) continue;
      ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
      if (id < 0) continue;  // cannot be a member
      MatchCandidate m;
      ORVANE_TRY_ASSIGN(auto rel, st.get_opt_text(2));
      ORVANE_TRY_ASSIGN(auto size, st.get_i64(3));
      ORVANE_TRY_ASSIGN(auto rate, st.get_opt_i64(4));
      ORVANE_TRY_ASSIGN(auto channels, st.get_opt_i64(5));
      ORVANE_TRY_ASSIGN(auto depth, st.get_opt_i64(6));
      ORVANE_TRY_ASSIGN(auto samples, st.get_opt_i64(7));
      m.sample_rate = rate;
      m.channels = channels;
      m.bit_depth = depth;
      m.total_samples = samples;
      m.library_display_name = lib.display_name;
      m.library_folder_name = folder_name;
      m.relative_path = std::move(rel);
      m.library_created_at = lib.created_at;
      // The cast loses nothing: match_index_of passes on only libraries whose id fits 32 bits.
      m.library_id = static_cast<std::uint32_t>(lib.id);
      m.file_id = id;
      m.size_bytes = size;
      collections::set_candidate_keys(m);
      rows.emplace_back(std::move(key), std::move(m));
    }
    return rows;
  });
}

using CountsOf = std::function<MemberCounts(const ColCollection&)>;

MatchNode collection_node(const ColCollection& c, const CountsOf& counts_of) {
  MatchNode node;
  node.uuid = c.uuid;
  node.name = c.name;
  node.color = c.color;
  // Called once per collection: the tally behind counts_of starts over after each finish(), so a
  // second call would not repeat the first answer.
  const MemberCounts counts = counts_of(c);
  node.total = counts.total;
  node.matched = counts.matched;
  node.over_limit = counts.over_limit;
  return node;
}

// Depth is bounded by the tree limits the reader checked.
MatchNode folder_node(const ColFolder& f, const CountsOf& counts_of, std::uint32_t& folder_count) {
  // Counts this folder before its subfolders add theirs to the same counter: a folder holding one
  // subfolder gives 2.
  collections::bump(folder_count);
  MatchNode node;
  node.uuid = f.uuid;
  node.name = f.name;
  node.color = f.color;
  node.is_folder = true;
  for (const auto& sub : f.folders) node.children.push_back(folder_node(sub, counts_of, folder_count));
  for (const auto& c : f.collections) node.children.push_back(collection_node(c, counts_of));
  return node;
}

// Failing to list the libraries fails the whole index, while a library whose files cannot be read
// is logged and left out, so the others can still match.
Result<MatchIndex, DbError> match_index_of(dbs::Db& db, const std::function<bool(const std::string&)>& wanted) {
  MatchIndex index;
  auto libraries = read_libraries(db);
  ORVANE_TRY(libraries);
  for (const auto& lib : *libraries) {
    if (lib.id < 0 || lib.id > std::numeric_limits<std::uint32_t>::max()) continue;
    auto rows = read_candidates(db, lib, library_folder_name(db, lib), wanted);
    if (!rows) {
      logging::warn(kImportTarget,
                    "ovcol import: meta.db が読めずマッチング対象から除外 library_id={} error={}",
                    lib.id, rows.error().display());
      continue;
    }
    // Files with the same key, within a library or across several, gather under one entry. Neither
    // query asks for an order, so a candidate's position says nothing about its rank.
    for (auto& [key, candidate] : *rows) index[key].push_back(std::move(candidate));
  }
  return index;
}

// Two keys may share a hash. The wanted test then lets an extra file into the index, but under its
// own full key, so the cost is memory.
std::uint64_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

void MatchKeyHashes::add(std::string_view file_name) { hashes_.push_back(key_hash(collections::match_key(file_name))); }

// Sorting is what contains() relies on for its binary search, so names added later need another
// seal(). Repeats go as well: 7, 3, 7 becomes 3, 7.
void MatchKeyHashes::seal() {
  std::sort(hashes_.begin(), hashes_.end());
  hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
  hashes_.shrink_to_fit();
}

bool MatchKeyHashes::contains(const std::string& key) const {
  return std::binary_search(hashes_.begin(), hashes_.end(), key_hash(key));
}

// Every member raises the total, matched or not; a member without a chosen candidate leaves no
// other trace.
void MemberTally::add(const ColItem& member) {
  ++total_;
  const auto* chosen = collections::choose_match_candidate(
      member, collections::find_match_candidates(*index_, member.file_name), precision_);
  // Both ids are needed, since the file ids come from each library's own database and can repeat
  // between libraries.
  if (chosen) found_.emplace_back(chosen->library_id, chosen->file_id);
}

// Members that chose the same file count once as matched: five members, four with a candidate and
// two of those on one file, give total 5 and matched 3. The limit is checked on the distinct files
// before capping. The tally is then emptied, ready for the next collection.
MemberCounts MemberTally::finish() {
  std::sort(found_.begin(), found_.end());
  const auto distinct = static_cast<std::size_t>(std::unique(found_.begin(), found_.end()) - found_.begin());
  MemberCounts counts{capped(total_), capped(distinct), distinct > collections::kMaxCollectionItems};
  total_ = 0;
  found_.clear();
  return counts;
}

std::set<std::string> collect_match_keys(const ColTree& tree) {
  std::set<std::string> keys;
  for (const auto& f : tree.folders) collect_folder_keys(f, keys);
  for (const auto& c : tree.collections) collect_collection_keys(c, keys);
  return keys;
}

Result<MatchIndex, DbError> build_match_index(dbs::Db& db, const std::set<std::string>& keys) {
  // With nothing to look for, no library is opened and the index is empty.
  if (keys.empty()) return MatchIndex{};
  return match_index_of(db, [&keys](const std::string& key) { return keys.count(key) != 0; });
}

Result<MatchIndex, DbError> build_match_index(dbs::Db& db, const MatchKeyHashes& keys) {
  if (keys.empty()) return MatchIndex{};
  return match_index_of(db, [&keys](const std::string& key) { return keys.contains(key); });
}

MatchPreview build_match_preview(const ColTree& tree, const MatchIndex& index,
                                 MatchPrecision precision) {
  // One tally serves the whole tree, which works because finish() resets it between collections.
  MemberTally tally(index, precision);
  return build_match_preview(tree, [&tally](const ColCollection& c) {
    for (const auto& item : c.items) tally.add(item);
    return tally.finish();
  });
}

MatchPreview build_match_preview(const ColTree& tree, const CountsOf& counts_of) {
  MatchPreview preview;
  for (const auto& f : tree.folders) preview.nodes.push_back(folder_node(f, counts_of, preview.folder_count));
  for (const auto& c : tree.collections) preview.nodes.push_back(collection_node(c, counts_of));
  return preview;
}

// A folder counts only through what lies below it, at any depth. A collection needs at least one
// matched file and must be within the limit, so one with 10 members and no match does not qualify.
bool has_importable(const MatchNode& node) {
  if (!node.is_folder && node.matched > 0 && !node.over_limit) return true;
  for (const auto& child : node.children) {
    if (has_importable(child)) return true;
  }
  return false;
}

}  // namespace orvane::domain::transfer
