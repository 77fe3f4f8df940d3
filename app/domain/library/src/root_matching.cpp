// Start-up root matching of the portable edition.
#include "domain_library/root_matching.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <set>
#include <system_error>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/db.h"
#include "database/paths.h"
#include "database/root_matching.h"
#include "database/root_resolver.h"
#include "database/shared_helpers.h"
#include "domain_library/path_containment.h"
#include "domain_library/storage_roots.h"
#include "scan/root_cache.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;
constexpr std::string_view kLog = "orvane::startup_roots";
constexpr int kReadOnlyNoMutex = 0x8001;
constexpr int kSearchSample = 200;
constexpr std::size_t kMatcherItems = 20;
constexpr std::size_t kAnchors = 3;
constexpr std::size_t kTailComponents = 3;
constexpr std::uint32_t kProgressEvery = 200;

void warn(std::string message, logging::Fields fields = {}) {
  logging::record(logging::Level::Warn, kLog, message, fields);
}

// At most `n` items spread evenly, first and last kept.
std::vector<std::string> thinned(const std::vector<std::string>& items, std::size_t n) {
  if (items.size() <= n) return items;
  std::vector<std::string> out;
  // With 5 items and n = 3 the indexes are (0 + 1) / 2 = 0, (4 + 1) / 2 = 2 and (8 + 1) / 2 = 4;
  // adding (n - 1) / 2 rounds to the nearest index. n must be at least 2, because n - 1 is the
  // divisor.
  for (std::size_t i = 0; i < n; ++i) out.push_back(items[(i * (items.size() - 1) + (n - 1) / 2) / (n - 1)]);
  return out;
}

std::string lower_nfc(std::string_view s) { return to_nfc(to_lower(s)); }

// The portable root joined with a cached relative path, "." and ".." folded.
fs::path join_relative(const fs::path& base, const std::string& relative) {
  auto parts = path_components(base.string());
  for (const auto& p : path_components(relative)) {
    if (p == "..") {
      // A ".." above "/" is dropped. From the base "/p/app" the relative path "../lib/./x" gives
      // "/p/lib/x".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(p);
    }
  }
  fs::path out = "/";
  for (const auto& p : parts) out /= p;
  return out;
}

struct Found {
  fs::path root;
  std::vector<std::string> missing;
  int kind = 0;  // 0 cache, 1 tail, 2 storage search
};

// NotFound and Error both leave the library unresolved, but Error is also logged with its text.
// Cancelled leaves the remembered root and the cache entry as they were.
enum class RowResult { Found, NotFound, Cancelled, Error };

class Matcher {
 public:
  Matcher(const MatchingContext& ctx, fs::path search_folder) : ctx_(ctx), search_folder_(std::move(search_folder)) {}

  RowResult match(const dbs::RootedLibrary& lib, const std::optional<std::string>& cached, std::uint64_t current,
                  std::uint64_t total, Found& found, std::string& error);

 private:
  const MatchingContext& ctx_;
  fs::path search_folder_;
};

// Tries cheap places first: the cached path with three files, then the tails of the stored root
// with the full sample, then a search through the storage. A full match ends the work at once. A
// partial one from the cache or a tail is held back until the tails have been tried, since a later
// tail may match fully. The outputs found and error are filled only for the results Found and
// Error.
RowResult Matcher::match(const dbs::RootedLibrary& lib, const std::optional<std::string>& cached,
                         std::uint64_t current, std::uint64_t total, Found& found, std::string& error) {
  auto folder = dbs::library_folder(*ctx_.db, lib.uuid);
  const fs::path meta = folder ? *folder / "meta.db" : fs::path(lib.uuid);
  auto conn = folder ? dbs::Connection::open(meta, kReadOnlyNoMutex)
                     : dbs::SqlResult<dbs::Connection>(unexpected(dbs::SqliteError::conversion(0, folder.error().display())));
  // A catalogue that cannot be opened is logged here and counts as not found; a failed read
  // further down is an Error.
  if (!conn) {
    warn("meta.db を開けません (" + meta.string() + "): " + conn.error().display());
    return RowResult::NotFound;
  }
  std::optional<Found> cache_partial;
  if (cached) {
    auto quick = dbs::library_file_id_span(*conn, 3, false);
    if (!quick) {
      error = quick.error().display();
      return RowResult::Error;
    }
    const fs::path candidate = join_relative(ctx_.portable_root, *cached);
    if (folder_name_matches(candidate, lib.root_path)) {
      MaterialMatch m = evaluate_material_at(candidate, MatchMaterial{std::move(*quick), {}});
      if (m.verdict == MaterialVerdict::Full) {
        found = {candidate, {}, 0};
        return RowResult::Found;
      }
      if (m.verdict == MaterialVerdict::Partial) cache_partial = Found{candidate, std::move(m.missing), 0};
    }
  }
  auto full = dbs::sample_library_files(*conn, true);
  if (!full) {
    error = full.error().display();
    return RowResult::Error;
  }

  // Tail candidates: the stored root's last components below the portable
  // root's parent and the storage.
  const auto components = path_components(lib.root_path);
  std::vector<fs::path> search_roots;
  if (ctx_.portable_root.has_parent_path() && ctx_.portable_root.parent_path() != ctx_.portable_root) {
    search_roots.push_back(ctx_.portable_root.parent_path());
  }
  if (std::none_of(search_roots.begin(), search_roots.end(), [&](const fs::path& p) {
        return path_components(p.string()) == path_components(search_folder_.string());
      })) {
    search_roots.push_back(search_folder_);
  }
  std::optional<Found> tail_partial;
  std::set<std::string> tried;
  // Longest tail first, as it is the most specific, and each length is tried under each search
  // root. For the stored root "/mnt/old/Photos/2020" and the search root "/media/x" the tries are
  // "/media/x/old/Photos/2020", "/media/x/Photos/2020" and "/media/x/2020". A stored root without
  // components gives k = 0 and no tries.
  for (std::size_t k = std::min(components.size(), kTailComponents); k >= 1; --k) {
    for (const auto& sr : search_roots) {
      fs::path candidate = sr;
      for (std::size_t i = components.size() - k; i < components.size(); ++i) candidate /= components[i];
      if (!tried.insert(candidate.lexically_normal().string()).second) continue;
      MaterialMatch m = evaluate_material_at(candidate, *full);
      if (m.verdict == MaterialVerdict::Full) {
        found = {candidate, {}, 1};
        return RowResult::Found;
      }
      // The cache's partial match outranks a tail's, and the first partial tail met outranks later
      // ones, which are no longer than it.
      if (m.verdict == MaterialVerdict::Partial && !cache_partial && !tail_partial) {
        tail_partial = Found{candidate, std::move(m.missing), 1};
      }
    }
  }
  if (cache_partial || tail_partial) {
    found = cache_partial ? std::move(*cache_partial) : std::move(*tail_partial);
    return RowResult::Found;
  }

  auto sample = dbs::library_file_id_span(*conn, kSearchSample, false);
  if (!sample) {
    error = sample.error().display();
    return RowResult::Error;
  }
  const auto name = components.empty() ? std::nullopt : std::optional<std::string>(components.back());
  const CandidateMatcher matcher = match_startup_candidates(*sample, name);
  SearchOptions options;
  options.max_folders = ctx_.max_search_dirs;
  options.mount_points = ctx_.mount_points;
  auto searched = search_candidate_roots(search_folder_, matcher, options, [&](std::uint32_t visited) {
    if (ctx_.progress) ctx_.progress({current, total, visited});
  });
  if (!searched) {
    // A cancelled search also comes back as an error text, so the request flag is asked to tell
    // the two apart.
    if (infra::database::startup_matching_cancel_requested()) return RowResult::Cancelled;
    error = searched.error();
    return RowResult::Error;
  }
  // The search may return its best guess and not a sure hit, so the name and the full sample are
  // checked before it is accepted. Here a partial match is enough.
  if (!*searched || !folder_name_matches(**searched, lib.root_path)) return RowResult::NotFound;
  MaterialMatch m = evaluate_material_at(**searched, *full);
  if (m.verdict == MaterialVerdict::Mismatch) return RowResult::NotFound;
  found = {**searched, std::move(m.missing), 2};
  return RowResult::Found;
}

}  // namespace

StartupRootsReport to_startup_roots_report(const StartupMatchOutcome& o) {
  return StartupRootsReport{o.resolved, o.warnings, o.failed, o.cancelled};
}

// Turns sampled paths into what the search looks for. "a/b/c.jpg" gives the folder "a/b" and the
// file itself; a file at the top gives no folder. The set sorts the folders and removes duplicates
// before both lists are thinned to 20. Up to three folders become anchors, and files fill the
// places left.
CandidateMatcher match_startup_candidates(const std::vector<dbs::SampledFile>& sample,
                                          const std::optional<std::string>& folder_name) {
  std::set<std::string> prefixes;
  std::vector<std::string> files;
  for (const auto& f : sample) {
    if (auto slash = f.relative_path.rfind('/'); slash != std::string::npos) prefixes.insert(f.relative_path.substr(0, slash));
    files.push_back(f.relative_path);
  }
  CandidateMatcher m;
  m.folders = thinned(std::vector<std::string>(prefixes.begin(), prefixes.end()), kMatcherItems);
  m.files = thinned(files, kMatcherItems);
  m.anchors = thinned(m.folders, kAnchors);
  for (const auto& f : thinned(m.files, kAnchors)) {
    if (m.anchors.size() >= kAnchors) break;
    m.anchors.push_back(f);
  }
  if (folder_name) m.name = lower_nfc(*folder_name);
  return m;
}

// Walks the folders breadth first from the start, so shallow folders are seen before deep ones. A
// folder is scored only if its name matches or an anchor exists below it. A sure hit returns at
// once; otherwise the best score wins, and on a tie the first one met. The result is empty when
// nothing scored, and an error only on cancel.
Result<std::optional<fs::path>, std::string> search_candidate_roots(const fs::path& start, const CandidateMatcher& matcher,
                                                                    const SearchOptions& options,
                                                                    const std::function<void(std::uint32_t)>& progress) {
  // Without files both counts below would be zero of zero, and the first folder with the right
  // name would pass as sure.
  if (matcher.files.empty()) return std::optional<fs::path>();
  // Other storages begin at their mount points: those below the start, and
  // any folder whose device is not the start's, are not searched.
  std::set<std::string> other_mounts;
  const std::string own_storage = storage_root_of(start, options.mount_points).value_or("");
  for (const auto& m : options.mount_points) {
    std::string normal = fs::path(m).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (normal != own_storage) other_mounts.insert(std::move(normal));
  }
  struct stat start_stat {};
  const bool known_device = ::stat(start.c_str(), &start_stat) == 0;
  auto on_own_storage = [&](const fs::path& folder) {
    if (other_mounts.count(folder.lexically_normal().string())) return false;
    struct stat st {};
    // When either device cannot be read the folder is let through, and the mount point list above
    // is then the only bound.
    return !known_device || ::lstat(folder.c_str(), &st) != 0 || st.st_dev == start_stat.st_dev;
  };
  std::deque<fs::path> queue{start};
  std::uint32_t visited = 0;
  std::optional<fs::path> best;
  std::size_t best_score = 0;
  std::optional<std::uint32_t> first_scored_at;
  std::error_code ec;
  while (!queue.empty()) {
    // A cancel request is looked at once per 200 folders, so it takes effect with that delay.
    if (visited > 0 && visited % kProgressEvery == 0) {
      if (infra::database::startup_matching_cancel_requested()) return unexpected(std::string("cancelled"));
      if (progress) progress(visited);
    }
    if (visited >= options.max_folders) {
      logging::record(logging::Level::Warn, "orvane::domain::library_io::import",
                      "候補ルート探索がディレクトリ数上限 (" + std::to_string(options.max_folders) + ") に達したため打ち切りました");
      break;
    }
    // Limits how long the search goes on after the first scored folder. If that was visit 40 and
    // the limit is 100, it stops when visited reaches 140 and returns the best so far.
    if (first_scored_at && visited - *first_scored_at >= options.after_first_scored) break;
    const fs::path folder = std::move(queue.front());
    queue.pop_front();
    ++visited;
    const std::string name = lower_nfc(folder.filename().string());
    const bool anchored = std::any_of(matcher.anchors.begin(), matcher.anchors.end(),
                                      [&](const std::string& a) { return fs::exists(dbs::locate_library_file(folder, a), ec); });
    if ((!matcher.name.empty() && name == matcher.name) || anchored) {
      std::size_t folders = 0, files = 0;
      for (const auto& f : matcher.folders) folders += fs::is_directory(fs::symlink_status(dbs::locate_library_file(folder, f), ec));
      for (const auto& f : matcher.files) files += fs::is_regular_file(fs::symlink_status(dbs::locate_library_file(folder, f), ec));
      const bool all_folders = folders == matcher.folders.size();
      // All folders must be there. Then either all files are, or the name matches and at least one
      // file is found, with one folder too if folders are known. With the right name, 2 of 2
      // folders and 1 of 20 files is sure; with another name the same find is only a score of 3.
      const bool sure = all_folders && (files == matcher.files.size() ||
                                        (name == matcher.name && files > 0 && (folders > 0 || matcher.folders.empty())));
      if (sure) return std::optional<fs::path>(folder);
      if (!first_scored_at) first_scored_at = visited;
      // Strictly greater, with best_score starting at 0, so a folder with nothing but a matching
      // name does not become the best.
      if (folders + files > best_score) {
        best_score = folders + files;
        best = folder;
      }
    }
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (it->is_directory(type_ec) && !it->is_symlink(type_ec) && on_own_storage(it->path())) queue.push_back(it->path());
    }
  }
  return best;
}

// Matches the libraries one after another, or just the one asked for, and keeps the resolver, the
// root cache and the outcome in step for each. The cache is changed in memory and saved once at
// the end, also after a cancel. If the library list cannot be read or is empty, it returns early
// and leaves the cache file alone.
StartupMatchOutcome run_startup_root_matching(const MatchingContext& ctx, std::optional<std::uint32_t> only) {
  dbs::Db& db = *ctx.db;
  db.root_resolver().install();
  StartupMatchOutcome out;
  auto rows = dbs::load_rooted_libraries(db);
  if (!rows) {
    warn("ライブラリ一覧を読めないため起動時マッチングを行いません: " + rows.error().display());
    return out;
  }
  if (only) std::erase_if(*rows, [&](const dbs::RootedLibrary& r) { return r.id != *only; });
  if (rows->empty()) return out;

  infra::scan::RootCache cache = infra::scan::load_root_cache(ctx.data_folder);
  cache.version = 1;
  Matcher matcher(ctx, portable_search_start(ctx.portable_root, ctx.mount_points));
  const std::uint64_t total = rows->size();
  auto failure = [&](const dbs::RootedLibrary& lib) {
    out.failed.push_back({lib.id, lib.display_name, path_wire_form(lib.root_path, ctx.mount_points)});
  };
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto& lib = (*rows)[i];
    // After a cancel the loop still runs on, so that each library not yet handled is listed as
    // failed.
    if (infra::database::startup_matching_cancel_requested()) {
      out.cancelled = true;
      failure(lib);
      continue;
    }
    if (ctx.progress) ctx.progress({i + 1, total, 0});
    auto cached = cache.entries.count(lib.uuid) ? std::optional<std::string>(cache.entries.at(lib.uuid)) : std::nullopt;
    Found found;
    std::string error;
    switch (matcher.match(lib, cached, i + 1, total, found, error)) {
      case RowResult::Found: {
        ++out.resolved;
        if (found.kind == 0) ++out.from_cache;
        const std::string shown = dbs::path_to_display_string(found.root);
        // Read before set_root below replaces it. The earlier place is the mapped root, else the
        // cached path, else the stored root, and relocated lists the library when the new place
        // differs from it.
        const std::optional<std::string> mapped = db.root_resolver().resolve(lib.uuid, lib.root_path);
        const fs::path before = mapped ? fs::path(*mapped)
                                : cached ? join_relative(ctx.portable_root, *cached)
                                         : fs::path(lib.root_path);
        if (before.lexically_normal() != fs::path(shown).lexically_normal()) out.relocated.push_back(lib.uuid);
        // A partial match is used now and counts as resolved, but its cache entry is dropped, so
        // the next run does not begin from a place where items were absent.
        if (!found.missing.empty()) {
          cache.entries.erase(lib.uuid);
          out.warnings.push_back({lib.id, lib.display_name, path_wire_form(shown, ctx.mount_points), found.missing});
        } else if (auto relative = relative_root_path(ctx.portable_root, found.root, ctx.mount_points)) {
          cache.entries[lib.uuid] = *relative;
        }
        db.root_resolver().set_root(lib.uuid, shown);
        break;
      }
      case RowResult::Error:
        warn("ライブラリ '" + lib.display_name + "' の起動時マッチングに失敗しました: " + error);
        [[fallthrough]];
      // An unresolved library loses both its mapping and its cache entry, so an outdated place is
      // not used again; a cancelled one keeps both.
      case RowResult::NotFound:
        db.root_resolver().remove_root(lib.uuid);
        cache.entries.erase(lib.uuid);
        failure(lib);
        break;
      case RowResult::Cancelled:
        out.cancelled = true;
        failure(lib);
        break;
    }
  }
  // With only set, rows holds a single library, and this cleanup would drop the entries of all the
  // others.
  if (!only) {
    std::set<std::string> known;
    for (const auto& r : *rows) known.insert(r.uuid);
    std::erase_if(cache.entries, [&](const auto& e) { return !known.count(e.first); });
  }
  if (auto saved = infra::scan::save_root_cache(cache, ctx.data_folder); !saved) {
    warn("ライブラリルートキャッシュを保存できません (解決 " + std::to_string(out.resolved) + " 件・次回はフル探索になります) path=" +
         (ctx.data_folder / infra::scan::kRootCacheFileName).string() + ": " + saved.error().message);
  }
  logging::record(logging::Level::Info, kLog, "起動時マッチングが完了しました",
                  {{"resolved", std::to_string(out.resolved)}, {"from_cache", std::to_string(out.from_cache)},
                   {"partial", std::to_string(out.warnings.size())}, {"failed", std::to_string(out.failed.size())},
                   {"cancelled", out.cancelled ? "true" : "false"}});
  return out;
}

}  // namespace orvane::domain::library
