// resolve_paths: root match, exact look-up, NFC retry, folder expansion.
#include "domain_search/path_resolve.h"

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/libraries.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/catalogue_lookups.h"
#include "domain_search/path_key.h"
#include "domain_search/text_util.h"

namespace orvane::domain::search {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

using Clock = std::chrono::steady_clock;

// One library's root in the two spellings a path is tried against. Both have been through
// normalize_path_separators, so they are in NFC without a trailing slash, as normalize_match_path
// needs.
struct RootKey {
  std::int32_t library_id;
  std::string uuid;
  std::string current_key;
  std::string alternate_key;
};

// Where one input path belongs. relative is nullopt when no library holds the path and an empty
// string when the path is a library root; later steps treat the two differently.
struct Slot {
  std::int32_t library_id = 0;
  std::optional<std::string> relative;
};

// Outcome for one input path; the ids mean something only when found is true.
struct Lookup {
  bool found = false;
  std::int32_t library_id = 0;
  std::int32_t file_id = 0;
};

using Item = std::pair<std::size_t, std::string>;  // input index, relative path

// Saturates instead of wrapping, so a count beyond 32 bits cannot come out small.
std::uint32_t cap_u32(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// Cuts off fractions, so 1.9 ms gives 1 and the logged phases may add up to less than the logged
// total.
std::int64_t whole_ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Roots are tried in list order and the first match wins, so where one root lies inside another
// the order of the list decides. The alternate key is tried only after the current one has failed.
std::optional<Slot> first_root_match(const std::vector<RootKey>& roots, const std::string& path) {
  for (const RootKey& root : roots) {
    auto rel = normalize_match_path(path, root.current_key);
    if (!rel) rel = normalize_match_path(path, root.alternate_key);
    if (rel) return Slot{root.library_id, std::move(rel)};
  }
  return std::nullopt;
}

// Canonical path through the file system (links resolved), memoised by path
// key and bounded by a budget, so a long list of unreachable paths stays cheap.
class Canonicaliser {
 public:
  std::optional<std::string> get(const std::string& path) {
    std::string key = normalize_path_separators(path);
    // A remembered path costs no budget and is still answered once the budget is spent. With
    // trailing slashes gone from the key, "/a/b/" and "/a/b" share one entry.
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    if (budget_ == 0) return std::nullopt;
    --budget_;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    std::optional<std::string> value;
    if (!ec) value = canonical.string();
    // Failures are stored too, as nullopt, so the same missing folder is asked for only once. A
    // refusal for lack of budget returns earlier and is not stored.
    memo_[key] = value;
    return value;
  }

 private:
  std::unordered_map<std::string, std::optional<std::string>> memo_;
  int budget_ = kCanonicalBudget;
};

// Looks up the items of one library and writes each hit to results at the item's input index.
// Misses leave their entry untouched, so results must already span all input indexes, and a later
// call for the same index can still fill it.
Result<void, DbError> lookup_relative_paths(infra::database::Db& database, const std::string& uuid,
                                            std::int32_t library_id, const std::vector<Item>& items,
                                            std::vector<Lookup>& results, std::uint32_t& done) {
  // The statement has one placeholder per path, so batches bound the number of parameters. The
  // last batch is shorter when the count does not divide evenly, hence n.
  for (std::size_t start = 0; start < items.size(); start += kLookupBatch) {
    std::size_t n = std::min(kLookupBatch, items.size() - start);
    auto rows = db::with_library(
        database, uuid,
        [&](Connection& c) -> Result<std::unordered_map<std::string, std::int32_t>, DbError> {
          ORVANE_TRY_ASSIGN(auto stmt,
                        c.prepare("SELECT id, relative_path FROM lib.files WHERE relative_path IN (" +
                                  placeholders(n) + ")"));
          for (std::size_t i = 0; i < n; ++i) {
            ORVANE_TRY(stmt.bind(static_cast<int>(i + 1), std::string_view(items[start + i].second)));
          }
          // Rows come back in no set order and absent paths give none, so hits are joined to items
          // by path text. Two items with the same path both find the one row.
          std::unordered_map<std::string, std::int32_t> by_path;
          for (;;) {
            ORVANE_TRY_ASSIGN(bool more, stmt.step());
            if (!more) break;
            ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
            ORVANE_TRY_ASSIGN(auto rel, stmt.get_text(1));
            by_path[std::move(rel)] = static_cast<std::int32_t>(id);
          }
          return by_path;
        });
    if (!rows) return unexpected(std::move(rows).error());
    for (std::size_t i = start; i < start + n; ++i) {
      auto it = rows->find(items[i].second);
      if (it != rows->end()) results[items[i].first] = Lookup{true, library_id, it->second};
    }
    // Counts paths looked up, not paths found, because the caller shows it as progress.
    done += static_cast<std::uint32_t>(n);
  }
  return {};
}

// Files below a folder, in relative-path order, at most `limit`. The range
// [rel + "/", rel + "0") holds exactly the paths that start with rel and '/'.
Result<std::vector<std::int32_t>, DbError> expand_directory_files(infra::database::Db& database,
                                                                  const std::string& uuid,
                                                                  const std::string& relative,
                                                                  std::int64_t limit) {
  return db::with_library(database, uuid, [&](Connection& c) -> Result<std::vector<std::int32_t>, DbError> {
    std::vector<std::int32_t> ids;
    auto read = [&](infra::database::Statement& stmt) -> Result<void, DbError> {
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, stmt.step());
        if (!more) break;
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        ids.push_back(static_cast<std::int32_t>(id));
      }
      return {};
    };
    // The library root has no prefix to match, so every file of the library qualifies, up to the
    // limit.
    if (relative.empty()) {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM lib.files ORDER BY relative_path LIMIT ?1"));
      ORVANE_TRY(stmt.bind(1, limit));
      ORVANE_TRY(read(stmt));
      return ids;
    }
    ORVANE_TRY_ASSIGN(auto stmt,
                  c.prepare("SELECT id FROM lib.files WHERE relative_path >= ?1 AND relative_path < ?2 "
                            "ORDER BY relative_path LIMIT ?3"));
    ORVANE_TRY(stmt.bind(1, std::string_view(relative + "/")));
    // '0' is the character right after '/'. For "a/b" the range takes in "a/b/x" but neither "a/b"
    // itself nor "a/bc".
    ORVANE_TRY(stmt.bind(2, std::string_view(relative + "0")));
    ORVANE_TRY(stmt.bind(3, limit));
    ORVANE_TRY(read(stmt));
    return ids;
  });
}

// Each path's library and path inside it. One tree on Linux: no drive
// letters to map, so the volume-table rewrite has nothing to do; links are
// resolved by canonicalisation.
std::vector<Slot> place_in_libraries(const std::vector<RootKey>& roots, const std::vector<std::string>& paths) {
  // Two passes: the first compares text only, the second goes to the file system for the paths
  // still without a library. Paths under a known root thus use none of the canonicalisation
  // budget.
  std::vector<Slot> slots(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (auto s = first_root_match(roots, paths[i])) slots[i] = std::move(*s);
  }
  Canonicaliser canonical;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (slots[i].relative) continue;
    const std::string& path = paths[i];
    // Absolute paths first need "/" to resolve, which is memoised and so uses the budget once.
    // Paths without a leading slash have no volume root and go on directly.
    if (auto volume = volume_root_of(path); volume && !canonical.get(*volume)) continue;
    std::string parent = parent_of(path);
    std::string name = std::filesystem::path(path).filename().string();
    // Only the parent is resolved and the name is put back unchanged, so a file that is itself a
    // link keeps its own name, and one that no longer exists can still be placed. With "/mnt/link"
    // pointing to "/data", "/mnt/link/a.wav" becomes "/data/a.wav". An empty name, "." or ".."
    // cannot be put back this way.
    if (!parent.empty() && !name.empty() && name != "." && name != "..") {
      if (auto p = canonical.get(parent)) {
        // A parent of "/" is dropped here, otherwise the result would start with two slashes.
        std::string rebuilt = (p->size() > 1 ? *p : std::string()) + "/" + name;
        if (auto s = first_root_match(roots, rebuilt)) slots[i] = std::move(*s);
      }
    }
    // Last try: resolve the whole path, which also follows a link in its last component and covers
    // the names passed over above.
    if (!slots[i].relative) {
      if (auto whole = canonical.get(path)) {
        if (auto s = first_root_match(roots, *whole)) slots[i] = std::move(*s);
      }
    }
  }
  return slots;
}

// The files found, in path order: a file once, a folder as the files below
// it, up to `max_candidates` in all.
Result<void, std::string> assemble_matches(infra::database::Db& database, const std::vector<std::string>& paths,
                                           const std::vector<Slot>& slots, const std::vector<Lookup>& lookups,
                                           std::unordered_map<std::int32_t, std::string>& uuid_of,
                                           std::uint32_t max_candidates, ResolvedPaths& result) {
  // File ids are unique only within a library, so the key is the pair. Files beyond the limit are
  // entered too, which keeps a repeat from being counted as skipped twice.
  std::set<std::pair<std::int32_t, std::int32_t>> seen;
  auto add = [&](std::pair<std::int32_t, std::int32_t> key) {
    if (!seen.insert(key).second) return;
    if (result.matched.size() < max_candidates) {
      result.matched.push_back(key);
    } else {
      result.truncated = true;
      ++result.skipped_by_limit;
    }
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (lookups[i].found) {
      add({lookups[i].library_id, lookups[i].file_id});
      continue;
    }
    // A path placed in a library but not found as a file is taken for a folder below this point;
    // only a path outside all libraries is unmatched at once.
    if (!slots[i].relative) {
      ++result.unmatched;
      continue;
    }
    // With the result full, a folder is not expanded and the loop ends, so later paths add to no
    // count. It also keeps the subtraction for limit below from going under zero.
    if (result.matched.size() >= max_candidates) {
      result.truncated = true;
      break;
    }
    const std::string& rel = *slots[i].relative;
    const std::string& uuid = uuid_of[slots[i].library_id];
    // Room left, plus the files already seen, plus one. With max_candidates 10 and 7 files
    // matched, the limit is 3 + 7 + 1 = 11: even if 7 rows are repeats, 3 new ones fill the result
    // and one more sets truncated. For a large folder skipped_by_limit is therefore a lower bound.
    std::int64_t limit = static_cast<std::int64_t>(max_candidates - result.matched.size()) +
                         static_cast<std::int64_t>(seen.size()) + 1;
    std::vector<std::int32_t> files;
    // The spellings are tried in turn and the first that has files below it wins; results of
    // different spellings are never merged.
    for (const std::string& key : catalogue_path_keys(rel)) {
      auto below = expand_directory_files(database, uuid, key, limit);
      if (!below) return unexpected(below.error().display());
      files = std::move(*below);
      if (!files.empty()) break;
    }
    // A folder without catalogued files looks the same as an unknown path and counts as unmatched.
    if (files.empty()) {
      ++result.unmatched;
      continue;
    }
    for (std::int32_t id : files) add({slots[i].library_id, id});
  }
  return {};
}

}  // namespace

// Adds its members to the object the caller passes in, leaving members with other names as they
// are.
void write_resolved_paths(OrderedJson& out, const ResolvedPaths& resolved) {
  OrderedJson matched = OrderedJson::array();
  for (const auto& [library_id, file_id] : resolved.matched) {
    OrderedJson key = OrderedJson::object();
    key["libraryId"] = library_id;
    key["fileId"] = file_id;
    matched.push_back(std::move(key));
  }
  out["matched"] = std::move(matched);
  out["unmatched"] = resolved.unmatched;
  out["skippedByLimit"] = resolved.skipped_by_limit;
  out["truncated"] = resolved.truncated;
  out["outside"] = resolved.outside;
  out["cancelled"] = resolved.cancelled;
}

// Works in phases, each on what the one before left open: place paths in libraries, look up exact
// file paths, retry other spellings, then expand the rest as folders. slots and lookups have one
// entry per input path, so phases hand results on by index. A database error in any phase ends the
// call without a partial result.
Result<ResolvedPaths, std::string> resolve_paths(infra::database::Db& database,
                                                 const std::vector<std::string>& paths,
                                                 std::uint32_t max_candidates,
                                                 const ResolveProgress& progress) {
  const auto start = Clock::now();
  auto list = infra::database::load_library_list(database);
  if (!list) return unexpected(list.error().display());

  const bool relocation_map = database.root_resolver().has_map();
  std::vector<RootKey> roots;
  for (const auto& lib : list->entries) {
    std::string current = normalize_path_separators(lib.root_path);
    // With a relocation map the display path is not consulted; both keys are then equal and the
    // second match attempt changes nothing.
    std::string alternate = relocation_map ? current : normalize_path_separators(lib.display_path);
    roots.push_back({static_cast<std::int32_t>(lib.id), lib.uuid, current, alternate});
  }

  ResolvedPaths result;
  // The answer when no path lies in any library: all count as unmatched, and the outside flag
  // tells this apart from paths that are inside but not catalogued. It is returned before the
  // first progress call.
  auto outside = [&] {
    ResolvedPaths r;
    r.unmatched = cap_u32(paths.size());
    r.outside = true;
    return r;
  };
  if (paths.empty() || roots.empty()) return outside();

  // Phase rel.
  const std::vector<Slot> slots = place_in_libraries(roots, paths);
  bool any_inside = false;
  for (const Slot& s : slots) any_inside = any_inside || s.relative.has_value();
  if (!any_inside) return outside();
  const auto rel_end = Clock::now();
  const std::uint32_t total = cap_u32(paths.size());
  if (progress) progress(0, total);

  std::unordered_map<std::int32_t, std::string> uuid_of;
  for (const RootKey& r : roots) uuid_of.emplace(r.library_id, r.uuid);
  std::vector<Lookup> lookups(paths.size());
  std::uint32_t done = 0;

  // Takes one group per library because each look-up statement runs against a single library. The
  // groups are visited in ascending library id, and hits land in the shared lookups.
  auto run_phase = [&](std::map<std::int32_t, std::vector<Item>>& groups,
                       bool report) -> Result<void, std::string> {
    for (auto& [library_id, items] : groups) {
      auto uuid = uuid_of.find(library_id);
      if (uuid == uuid_of.end()) continue;
      auto looked = lookup_relative_paths(database, uuid->second, library_id, items, lookups, done);
      if (!looked) return unexpected(looked.error().display());
      if (report && progress) progress(std::min(done, total), total);
    }
    return {};
  };

  // Phase exact.
  std::map<std::int32_t, std::vector<Item>> exact;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // An empty relative path is the library root, which is no file; it is left for the folder
    // phase.
    if (slots[i].relative && !slots[i].relative->empty()) {
      exact[slots[i].library_id].push_back({i, *slots[i].relative});
    }
  }
  // Only this phase reports. The nfc phase repeats paths already counted here, so reporting it
  // would count them twice.
  if (auto ran = run_phase(exact, true); !ran) return unexpected(std::move(ran).error());
  const auto exact_end = Clock::now();

  // Phase nfc: the catalogue stores NFC; dropped names may come decomposed.
  // The further spellings of catalogue_path_keys, the rule every lookup of a
  // named file follows.
  std::map<std::int32_t, std::vector<Item>> nfc;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& rel = slots[i].relative;
    // ASCII text is the same composed or decomposed, so another spelling could not help.
    if (lookups[i].found || !rel || rel->empty() || is_ascii(*rel)) continue;
    auto keys = catalogue_path_keys(*rel);
    // Starts after the first spelling. One input may queue several items under the same index, and
    // any hit marks that input as found.
    for (std::size_t k = 1; k < keys.size(); ++k) nfc[slots[i].library_id].push_back({i, std::move(keys[k])});
  }
  if (auto ran = run_phase(nfc, false); !ran) return unexpected(std::move(ran).error());
  const auto nfc_end = Clock::now();

  // Phase folder_assemble.
  if (auto assembled = assemble_matches(database, paths, slots, lookups, uuid_of, max_candidates, result);
      !assembled) {
    return unexpected(std::move(assembled).error());
  }
  // The exact phase skips roots and paths outside the libraries, so its count may stop short of
  // total; this call completes it.
  if (progress) progress(total, total);

  const auto end = Clock::now();
  if (logging::enabled(logging::Level::Info, "orvane::resolve_perf")) {
    logging::record(logging::Level::Info, "orvane::resolve_perf", "resolve_paths 工程別",
                    {{"n", std::to_string(paths.size())},
                     {"matched", std::to_string(result.matched.size())},
                     {"rel_ms", std::to_string(whole_ms(rel_end - start))},
                     {"exact_ms", std::to_string(whole_ms(exact_end - rel_end))},
                     {"nfc_ms", std::to_string(whole_ms(nfc_end - exact_end))},
                     {"nocase_ms", "0"},
                     {"folder_assemble_ms", std::to_string(whole_ms(end - nfc_end))},
                     {"total_ms", std::to_string(whole_ms(end - start))}});
  }
  return result;
}

}  // namespace orvane::domain::search
