// get status and the library-folder reachability check.
#include "cli/status_command.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "base/logging.h"
#include "base/named_thread.h"
#include "database/db.h"
#include "database/files.h"
#include "cli/libraries_command.h"
#include "database/libraries.h"
#include "database/own_folder.h"
#include "database/paths.h"
#include "database/root_matching.h"
#include "platform/data_paths.h"
#include "search_index/live_reads.h"
#include "search_index/state.h"
#include "startup/flags.h"
#include "cli/hold_words.h"
#include "watch/held_libraries.h"

namespace orvane::cli {

// Answers get status: it loads the library list, finds out which library folders are reachable now
// and writes both as one JSON reply. library_folders gathers what is known of each folder,
// check_library_folders looks at the disks on detached threads under a time limit, and
// get_status_command joins the answers to the list by position. Reachability has three values:
// true, false, and unknown when no answer came in time. Besides the per-call state shared with its
// threads, a process-wide set of roots being probed links one request to the next.
std::vector<LibraryFolder> library_folders(infra::database::Db& db,
                                           const std::vector<infra::database::LibraryListEntry>& entries) {
  std::map<std::uint32_t, infra::database::LibraryRootRecord> stored;
  // If the stored records cannot be read the map stays empty and the folders go on without an
  // identity, so the status is still answered.
  if (auto records = infra::database::load_libraries_for_root_match(db)) {
    for (auto& r : *records) stored.emplace(r.id, std::move(r));
  }
  std::vector<LibraryFolder> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    LibraryFolder folder{e.root_path, {}};
    auto it = stored.find(e.id);
    if (it != stored.end() && it->second.root_fs_id)
      folder.identity = infra::database::identity_at(e.root_path, it->second.root_path, *it->second.root_fs_id);
    // The sample is read only for a folder that has an identity, and a failed read leaves it
    // empty.
    if (!folder.identity.empty())
      if (auto sample = infra::database::own_folder_sample(db, e.uuid)) folder.sample = std::move(*sample);
    // One folder is added per entry and in the same order, because get_status_command pairs
    // states[i] with entries[i].
    out.push_back(std::move(folder));
  }
  return out;
}

RootLook look_at_root(const std::string& root) {
  RootLook look;
  std::error_code ec;
  // The error_code overload reports a missing or unreadable path as false instead of throwing,
  // which matters on a bare thread.
  look.folder = std::filesystem::is_directory(root, ec);
  if (look.folder)
    if (auto identity = infra::database::read_file_identity(root)) look.identity = std::move(*identity);
  return look;
}

namespace {

// The roots whose probe has not returned yet, across every request: a hung
// mount is probed by one thread at a time, not by one more per `get status`.
std::mutex g_probing_mutex;
// Read and changed only under g_probing_mutex. A root is entered before its thread is started and
// removed by that thread once the probe returns, or by the caller if no thread could be started.
std::set<std::string> g_probing;

// A path that is no directory ends the test at once. folder_holds_any sits in a callback so that
// it runs only if is_own_folder asks for it.
bool connected(const RootLook& look, const LibraryFolder& folder) {
  return look.folder && infra::database::is_own_folder(look.identity, folder.identity, [&] {
           return infra::database::folder_holds_any(folder.root, folder.sample);
         });
}

}  // namespace

// The result has one entry per folder, in order. With the roots A, "", A, entry 1 is false at once
// and a single probe of A fills entries 0 and 2; if that probe is late, both stay without a value.
std::vector<std::optional<bool>> check_library_folders(const std::vector<LibraryFolder>& folders,
                                                       std::chrono::milliseconds limit, const RootProbe& probe) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<bool>> states;
    std::size_t pending = 0;
  };
  // Shared ownership is needed because a detached thread may finish after this call has timed out
  // and returned; it then writes into state it still holds.
  auto shared = std::make_shared<Shared>();
  shared->states.resize(folders.size());
  // One probe per root, answering every library on it.
  std::map<std::string, std::vector<std::size_t>> libraries_of;
  std::vector<std::string> roots;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].root.empty()) {
      // No thread is started for an empty root, so it does not count as pending.
      shared->states[i] = false;
      continue;
    }
    auto& indexes = libraries_of[folders[i].root];
    // An empty index list means this root is seen for the first time, so it is queued for probing
    // once.
    if (indexes.empty()) roots.push_back(folders[i].root);
    indexes.push_back(i);
  }
  for (const auto& root : roots) {
    {
      std::lock_guard probing(g_probing_mutex);
      // The insert also fails while another request is probing the same root right now. Nothing is
      // added to pending, so the wait below does not last for an answer this call will not get.
      if (!g_probing.insert(root).second) continue;  // still hanging from before: unknown
    }
    {
      std::lock_guard lock(shared->mutex);
      // Counted before the thread exists: a quick probe could otherwise decrement first and wrap
      // the unsigned count below zero.
      ++shared->pending;
    }
    // The thread gets its own copies, since the caller's folders may be gone when a slow probe
    // returns.
    std::vector<std::pair<std::size_t, LibraryFolder>> asking;
    for (auto i : libraries_of[root]) asking.emplace_back(i, folders[i]);
    auto started = NamedThread::spawn("orvane-cli-dircheck", [shared, root, asking, probe] {
      // The probe runs with neither mutex held, so a root that hangs here does not stop other
      // threads from storing their answers.
      const RootLook look = probe(root);
      {
        std::lock_guard probing(g_probing_mutex);
        // Removed in a scope of its own, so that the two mutexes are not held together. From here
        // on a new request may probe the root again.
        g_probing.erase(root);
      }
      std::lock_guard lock(shared->mutex);
      for (const auto& [i, folder] : asking) shared->states[i] = connected(look, folder);
      --shared->pending;
      shared->done.notify_all();
    });
    if (started) {
      started->detach();
      continue;
    }
    // Without a thread both claims must be taken back: a name left in g_probing would make the
    // root unknown for every later request, and a pending count left up would make the wait last
    // the full limit.
    logging::record(logging::Level::Warn, "orvane::cli", "CLI: 接続確認のスレッドを作れません (不明として返します)",
                    {{"error", started.error().message}});
    {
      std::lock_guard probing(g_probing_mutex);
      g_probing.erase(root);
    }
    std::lock_guard lock(shared->mutex);
    --shared->pending;
  }
  std::unique_lock lock(shared->mutex);
  // The limit covers all roots together, not each one. The predicate is tested first, so with
  // nothing pending this returns at once.
  shared->done.wait_for(lock, limit, [&] { return shared->pending == 0; });
  // The vector is copied while the lock is still held; threads that finish later change only the
  // shared one.
  return shared->states;
}

// Without the HeldLibraries state the map is empty, and sync_held is then null for every library.
std::map<std::uint32_t, std::string> held_libraries(const shell::AppHandle& app) {
  auto held = app.state().try_get<infra::watch::HeldLibraries>();
  return held ? hold_reasons(*held) : std::map<std::uint32_t, std::string>{};
}

SortedJson sync_hold_json(const std::map<std::uint32_t, std::string>& held, std::uint32_t id) {
  auto it = held.find(id);
  return it == held.end() ? SortedJson(nullptr) : SortedJson(it->second);
}

namespace {

// The files of each library as the loaded index holds them, which a ready
// index knows without counting a catalogue of a million rows; none while the
// index is not ready or being rebuilt, so that the catalogues are counted.
infra::database::KnownFileCount indexed_file_counts(search_index::SearchIndexState* index, bool usable) {
  if (!index || !usable) return {};
  auto access = index->read();
  if (!access) return {};
  auto counts = search_index::library_file_counts(*access);
  if (!counts) return {};
  // The returned function owns the counts, so it stays usable after the read access to the index
  // has ended.
  return [counts = std::move(*counts)](std::uint32_t id) -> std::optional<std::uint32_t> {
    auto it = counts.find(id);
    if (it == counts.end()) return std::nullopt;
    // Clamped before narrowing: 4294967296 files would otherwise become 0, and are given as
    // 4294967295.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->second, 0xFFFFFFFFu));
  };
}

}  // namespace

Result<void, CmdError> get_status_command(const shell::AppHandle& app, const std::string& version, CmdReply& reply) {
  auto db = app.state().try_get<infra::database::Db>();
  if (!db)
    return unexpected(CmdError::make("internal", "the database is not ready yet").with_hint("wait until the app has started, then retry"));
  const bool ready = startup::startup_index_ready();
  bool rebuilding = false;
  auto index = app.state().try_get<search_index::SearchIndexState>();
  if (index) rebuilding = index->active_rebuilds() != 0;
  auto list = infra::database::load_library_list(*db, indexed_file_counts(index.get(), ready && !rebuilding));
  if (!list) return unexpected(CmdError::make("internal", "could not read the libraries: " + list.error().display()));
  auto states = check_library_folders(library_folders(*db, list->entries));
  const auto held = held_libraries(app);
  // Counts listed libraries whose check gave no answer. Unavailable ones also show connected: null
  // further down, but are not counted here.
  std::size_t unknown = 0;
  SortedJson libraries = SortedJson::array();
  for (std::size_t i = 0; i < list->entries.size(); ++i) {
    const auto& e = list->entries[i];
    // This tests whether the optional holds a value, not the value itself: a folder known to be
    // disconnected is not unknown.
    if (!states[i]) ++unknown;
    libraries.push_back({{"id", e.id},
                         {"uuid", e.uuid},
                         {"name", e.display_name},
                         {"path", e.display_path.empty() ? e.root_path : e.display_path},
                         {"connected", states[i] ? SortedJson(*states[i]) : SortedJson(nullptr)},
                         {"files", e.file_count},
                         {"sync_held", sync_hold_json(held, e.id)}});
  }
  // A library whose catalogue cannot be opened now is listed with the reason,
  // never left out; the list stays in the order of the ids.
  for (const auto& u : list->unavailable)
    libraries.push_back({{"id", u.id},
                         {"uuid", u.uuid},
                         {"name", u.display_name},
                         {"path", u.display_path.empty() ? SortedJson(nullptr) : SortedJson(u.display_path)},
                         {"connected", nullptr},
                         {"files", nullptr},
                         {"sync_held", sync_hold_json(held, u.id)},
                         {"unavailable", library_unavailable_reason(u.error)}});
  // The unavailable libraries were appended after the others, so the array must be sorted to bring
  // both groups into one order by id.
  std::stable_sort(libraries.begin(), libraries.end(),
                   [](const SortedJson& a, const SortedJson& b) { return a["id"].get<std::uint32_t>() < b["id"].get<std::uint32_t>(); });
  if (unknown > 0) logging::warn("orvane::cli", "CLI: 接続確認が時間内に終わらないライブラリがあります (connected: null) unknown={}", unknown);
  SortedJson result = {{"app_version", version},
                       {"api_version", 1},
                       {"edition", platform::detect_portable_root() ? "portable" : "standard"},
                       {"index_ready", ready && !rebuilding},
                       {"index_rebuilding", rebuilding},
                       {"libraries", libraries},
                       {"connection_unknown", unknown}};
  return reply.send_single_reply(result);
}

}  // namespace orvane::cli
