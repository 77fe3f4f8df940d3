// Files added to the Scratch tab, from the window or the command line:
// requests to files, the files a library already holds, the guard for source
// deletion, the add itself and the notice.
#include <fmt/format.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "base/logging.h"
#include "base/unicode.h"
#include "domain_change_events/scratch_import.h"
#include "database/db.h"
#include "domain_change_events/scratch_changed.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "domain_export/export_guard.h"
#include "domain_scratch/add_pipeline.h"
#include "domain_scratch/expand.h"
#include "domain_scratch/fences.h"
#include "domain_scratch/probe_naming.h"
#include "domain_similarity/worker.h"
#include "domain_similarity/scratch_analysis.h"

namespace orvane::domain::change_events {
namespace {

namespace idb = infra::database;
namespace ds = domain::scratch;
constexpr std::size_t kBatch = 900;

struct RootEntry {
  std::uint32_t id = 0;
  std::string uuid;
  std::string root;
  std::string second;
};

// The part of `path` below `root`, or none. Byte comparison: names are case-sensitive here.
std::optional<std::string> below(const std::string& path, std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return std::nullopt;
  if (root != "/" && path[root.size()] != '/') return std::nullopt;
  std::string rel = path.substr(root == "/" ? 1 : root.size() + 1);
  if (rel.empty()) return std::nullopt;
  return rel;
}

std::optional<std::pair<std::uint32_t, std::string>> match(const std::vector<RootEntry>& roots, const std::string& path) {
  for (const auto& r : roots) {
    if (auto rel = below(path, r.root)) return std::make_pair(r.id, *rel);
    if (auto rel = below(path, r.second)) return std::make_pair(r.id, *rel);
  }
  return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Both names lead to one file: what a case-insensitive volume gives for two
// spellings of a name, and never two files of a case-sensitive folder.
bool same_file(const std::filesystem::path& a, const std::string& b) {
  struct stat sa = {};
  struct stat sb = {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The catalogued relative paths among `keys`, compared exactly or, with
// `nocase`, without ASCII letter case; in batches of kBatch.
Result<std::set<std::string>, std::string> catalogued(idb::Db& db, const std::string& uuid,
                                                      const std::vector<std::string>& keys,
                                                      bool nocase) {
  std::set<std::string> out;
  for (std::size_t start = 0; start < keys.size(); start += kBatch) {
    const std::size_t end = std::min(keys.size(), start + kBatch);
    std::string marks;
    for (std::size_t k = start; k < end; ++k) marks += k == start ? "?" : ",?";
    const std::string sql =
        std::string("SELECT relative_path FROM lib.files WHERE relative_path ") +
        (nocase ? "COLLATE NOCASE " : "") + "IN (" + marks + ")";
    auto present =
        idb::db::with_library(db, uuid, [&](idb::Connection& c) -> Result<void, idb::LibraryError> {
          auto st = c.prepare(sql);
          if (!st) return unexpected(idb::LibraryError(st.error()));
          for (std::size_t k = start; k < end; ++k) {
            (void)st->bind(static_cast<int>(k - start + 1), std::string_view(keys[k]));
          }
          for (;;) {
            auto row = st->step();
            if (!row) return unexpected(idb::LibraryError(row.error()));
            if (!*row) break;
            out.insert(st->get_text(0).value_or(""));
          }
          return {};
        });
    if (!present) return unexpected(present.error().display());
  }
  return out;
}

// Which request indexes a library's catalogue holds: exact relative paths,
// then their NFC forms, then either without ASCII letter case. Names are
// case-sensitive here, so a case-folded hit counts only when the catalogued
// name opens the very file the request names (a case-insensitive volume);
// on a case-sensitive one, "Kick.wav" beside a catalogued "kick.wav" is a
// file of its own.
Result<std::set<std::size_t>, std::string> in_library(
    idb::Db& db, const std::vector<ds::ScratchAddRequest>& reqs) {
  std::set<std::size_t> found;
  auto list = idb::load_library_list(db);
  if (!list) return unexpected(list.error().display());
  const bool resolver = db.root_resolver().has_map();
  std::vector<RootEntry> roots;
  std::map<std::uint32_t, const RootEntry*> entry_of;
  for (const auto& e : list->entries) {
    roots.push_back({e.id, e.uuid, e.root_path, resolver ? e.root_path : e.display_path});
  }
  for (const auto& r : roots) entry_of.emplace(r.id, &r);
  std::map<std::uint32_t, std::vector<std::pair<std::size_t, std::string>>> by_library;
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    auto m = match(roots, reqs[i].path);
    if (!m) {
      // The same file reached through a link to (or inside) a library root.
      if (auto canon = ds::canonical_path_text(reqs[i].path); canon && *canon != reqs[i].path) {
        m = match(roots, *canon);
      }
    }
    if (m) by_library[m->first].emplace_back(i, m->second);
  }
  for (auto& library_wanted : by_library) {
    // Named apart: clang 14 cannot capture a structured binding in the lambda below.
    const std::uint32_t library = library_wanted.first;
    const auto& wanted = library_wanted.second;
    const RootEntry& entry = *entry_of.at(library);
    // Each pass's keys, each with the request it stands for.
    auto keys_of = [&](int pass) {
      std::vector<std::pair<std::size_t, std::string>> keys;
      for (const auto& [i, rel] : wanted) {
        if (found.count(i)) continue;
        const bool variant = !is_nfc(rel);
        if (pass != 1) keys.emplace_back(i, rel);
        if (pass != 0 && variant) keys.emplace_back(i, to_nfc(rel));
      }
      return keys;
    };
    for (int pass = 0; pass < 3; ++pass) {
      const auto keys = keys_of(pass);
      if (keys.empty()) continue;
      std::vector<std::string> texts;
      for (const auto& k : keys) texts.push_back(k.second);
      auto present = catalogued(db, entry.uuid, texts, pass == 2);
      ORVANE_TRY(present);
      if (pass < 2) {
        for (const auto& [i, key] : keys) {
          if (present->count(key)) found.insert(i);
        }
        continue;
      }
      std::multimap<std::string, std::string> by_lower;
      for (const auto& rel : *present) by_lower.emplace(ascii_lower(rel), rel);
      for (const auto& [i, key] : keys) {
        auto [from, to] = by_lower.equal_range(ascii_lower(key));
        for (auto it = from; it != to && !found.count(i); ++it) {
          if (same_file(idb::locate_library_file(entry.root, it->second), reqs[i].path)) found.insert(i);
        }
      }
    }
  }
  return found;
}

ds::ScratchAddRequest to_request(const ScratchImportItem& item) {
  ds::ScratchAddRequest r;
  r.range = item.range;
  r.path = item.path;
  r.name = item.name;
  r.source_app = item.source_app;
  r.delete_source = item.delete_source;
  r.delete_source_dir = item.delete_source_dir;
  if (item.promise_identity) {
    std::string id = item.name ? ds::sanitize_scratch_name(*item.name)
                               : ds::sanitize_scratch_name(std::filesystem::path(item.path).filename().string());
    if (!id.empty()) r.identity_name = id;
  }
  return r;
}

}  // namespace

Result<ds::ScratchAddCounts, std::string> import_into_scratch(const shell::AppHandle& app,
                                                              const std::vector<ScratchImportItem>& items) {
  auto store = app.state().try_get<ds::ScratchStore>();
  if (!store) return unexpected(std::string(ds::kUnavailableText));
  auto db = app.state().try_get<idb::Db>();
  if (!db) return unexpected(std::string("state not managed: Db"));

  std::vector<ds::ScratchAddRequest> requests;
  for (const auto& item : items) requests.push_back(to_request(item));
  ds::Expansion expanded = ds::expand_scratch_requests(std::move(requests));

  ds::AddContext ctx;
  if (!expanded.requests.empty()) {
    auto held = in_library(*db, expanded.requests);
    ORVANE_TRY(held);
    ctx.in_library = std::move(*held);
    auto list = idb::load_library_list(*db);
    if (!list) return unexpected(list.error().display());
    for (const auto& e : list->entries) {
      if (!e.root_path.empty()) ctx.library_roots.push_back(e.root_path);
    }
  }
  const bool deleting = std::any_of(expanded.requests.begin(), expanded.requests.end(),
                                    [](const auto& r) { return r.delete_source; });
  if (deleting) {
    auto guard = domain::export_files::build_export_guard(*db, domain::export_files::data_folder_guard_paths());
    if (guard) {
      ctx.guard = std::move(*guard);
    } else {
      logging::record(logging::Level::Warn, ds::kLog, "元ファイルの削除の柵を用意できません (削除は見送ります)",
                      {{"error", guard.error()}});
    }
    ctx.os_temps = ds::user_temp_folders();
  }
  auto counts = ds::add_scratch_items(*store, expanded.requests, ctx);
  // A full data folder stops the add as it does when the row cannot be written.
  if (!counts && counts.error().is_disk_full()) {
    ds::ScratchAddCounts stopped;
    stopped.aborted = "スクラッチに追加できませんでした: " + counts.error().display();
    stopped.aborted_kind = ds::ScratchAbortKind::DiskFull;
    counts = std::move(stopped);
  }
  if (!counts) return unexpected(counts.error().display());
  ds::add_saturating(counts->failed, expanded.failed);
  counts->capped = counts->capped || expanded.capped;
  // New or replaced copies get their waveform and embedding ahead of the libraries.
  if (!counts->added.empty() || !counts->updated.empty()) {
    if (auto wake = app.state().try_get<domain::similarity::ScratchAnalysisSignal>()) wake->wake();
  }
  notify_scratch_changed(app);
  return std::move(*counts);
}

}  // namespace orvane::domain::change_events
