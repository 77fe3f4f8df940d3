// get status and the library-folder reachability check.
#include "cli/status_command.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/logging.h"
#include "database/db.h"
#include "database/libraries.h"
#include "platform/data_paths.h"
#include "search_index/state.h"
#include "startup/flags.h"

namespace orvane::cli {

std::vector<std::optional<bool>> check_library_folders(const std::vector<std::string>& roots,
                                                       std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<bool>> states;
    std::size_t finished = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->states.resize(roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    try {
      std::thread([shared, i, root = roots[i]] {
        std::error_code ec;
        bool reachable = !root.empty() && std::filesystem::is_directory(root, ec);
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
  shared->done.wait_for(lock, limit, [&] { return shared->finished == roots.size(); });
  return shared->states;
}

Result<void, CmdError> get_status_command(const shell::AppHandle& app, const std::string& version, CmdReply& reply) {
  auto db = app.state().try_get<infra::database::Db>();
  if (!db)
    return unexpected(CmdError::make("internal", "the database is not ready yet").with_hint("wait until the app has started, then retry"));
  auto list = infra::database::load_library_list(*db);
  if (!list) return unexpected(CmdError::make("internal", "could not read the libraries: " + list.error().display()));
  const bool ready = startup::startup_index_ready();
  bool rebuilding = false;
  if (auto index = app.state().try_get<search_index::SearchIndexState>()) rebuilding = index->active_rebuilds() != 0;
  std::vector<std::string> roots;
  for (const auto& e : list->entries) roots.push_back(e.root_path);
  auto states = check_library_folders(roots);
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
                         {"files", e.file_count}});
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
