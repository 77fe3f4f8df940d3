// get status and the library-folder reachability check.
#include "cli/status_command.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/logging.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "database/root_matching.h"
#include "platform/data_paths.h"
#include "search_index/live_reads.h"
#include "search_index/state.h"
#include "startup/flags.h"
#include "watch/held_libraries.h"

namespace orvane::cli {

std::vector<LibraryFolder> library_folders(infra::database::Db& db,
                                           const std::vector<infra::database::LibraryListEntry>& entries) {
  std::map<std::uint32_t, infra::database::LibraryRootRecord> stored;
  if (auto records = infra::database::load_libraries_for_root_match(db)) {
    for (auto& r : *records) stored.emplace(r.id, std::move(r));
  }
  std::vector<LibraryFolder> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    LibraryFolder folder{e.root_path, {}};
    // A library found in a new place has no identity of that place yet.
    auto it = stored.find(e.id);
    if (it != stored.end() && it->second.root_fs_id && it->second.root_path == e.root_path)
      folder.identity = *it->second.root_fs_id;
    out.push_back(std::move(folder));
  }
  return out;
}

std::vector<std::optional<bool>> check_library_folders(const std::vector<LibraryFolder>& folders,
                                                       std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<bool>> states;
    std::size_t finished = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->states.resize(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    try {
      std::thread([shared, i, folder = folders[i]] {
        std::error_code ec;
        bool reachable = !folder.root.empty() && std::filesystem::is_directory(folder.root, ec);
        if (reachable && !folder.identity.empty()) {
          auto found = infra::database::read_file_identity(folder.root);
          reachable = found && infra::database::same_file_identity(*found, folder.identity);
        }
        std::lock_guard lock(shared->mutex);
        shared->states[i] = reachable;
        ++shared->finished;
        shared->done.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      std::lock_guard lock(shared->mutex);
      ++shared->finished;  // stays unknown
    }
  }
  std::unique_lock lock(shared->mutex);
  shared->done.wait_for(lock, limit, [&] { return shared->finished == folders.size(); });
  return shared->states;
}

std::map<std::uint32_t, std::string> held_libraries(const shell::AppHandle& app) {
  auto held = app.state().try_get<infra::watch::HeldLibraries>();
  return held ? held->snapshot() : std::map<std::uint32_t, std::string>{};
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
  return [counts = std::move(*counts)](std::uint32_t id) -> std::optional<std::uint32_t> {
    auto it = counts.find(id);
    if (it == counts.end()) return std::nullopt;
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
  std::size_t unknown = 0;
  SortedJson libraries = SortedJson::array();
  for (std::size_t i = 0; i < list->entries.size(); ++i) {
    const auto& e = list->entries[i];
    if (!states[i]) ++unknown;
    libraries.push_back({{"id", e.id},
                         {"uuid", e.uuid},
                         {"name", e.display_name},
                         {"path", e.display_path.empty() ? e.root_path : e.display_path},
                         {"connected", states[i] ? SortedJson(*states[i]) : SortedJson(nullptr)},
                         {"files", e.file_count},
                         {"sync_held", sync_hold_json(held, e.id)}});
  }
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
