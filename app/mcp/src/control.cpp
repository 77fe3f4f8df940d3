// MCP serving: start, stop, the accept loop.
#include "mcp/control.h"

#include <sys/random.h>

#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/logging.h"
#include "base/named_thread.h"
#include "base/unicode.h"
#include "mcp/accept_loop.h"
#include "mcp/endpoint_copies.h"
#include "mcp/endpoint_placement.h"
#include "platform/dead_sockets.h"
#include "platform/local_socket.h"

namespace orvane::mcp {
namespace {

constexpr std::string_view kLog = "orvane::mcp::control";

std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

}  // namespace

std::string random_uuid_hex() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return hex(b, sizeof b);
}

// Set on connection threads, so that a stop reached from inside a connection
// does not wait for that connection to end.
thread_local bool on_connection_thread = false;

// The running connections, so that stop can end them.
struct McpControl::Registry {
  std::mutex mutex;
  std::condition_variable threads_done;
  std::map<std::uint64_t, std::shared_ptr<platform::SocketConnection>> entries;
  bool closed = false;
  std::uint64_t next_id = 0;
  std::size_t running_threads = 0;  // connection threads that have not returned yet
  // True while a portable instance yields to the standard edition: new
  // connections are closed at once.
  std::atomic<bool> paused{false};

  // Waits until every connection thread has returned: after a stop nothing of
  // a connection touches the program any more (its databases close at exit).
  void wait_for_threads() {
    if (on_connection_thread) return;
    std::unique_lock lock(mutex);
    threads_done.wait(lock, [this] { return running_threads == 0; });
  }

  void shutdown_all() {
    std::lock_guard lock(mutex);
    for (auto& [id, conn] : entries) conn->shutdown_both();
    entries.clear();
  }
};

// Portable edition: every few seconds the mirror in the standard edition's
// folder is written again, or the live standard instance there is yielded to.
struct McpControl::Watcher {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;

  void halt() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

// One accept loop: its listener and its stop flag.
struct McpControl::Loop {
  std::shared_ptr<platform::SocketClaim> claim;  // outlives the listener, so a live socket is never swept
  std::shared_ptr<platform::SocketListener> listener;
  std::atomic<bool> stop{false};
  std::filesystem::path socket_path;
  std::mutex pause_mutex;  // the retry pause after a failed accept, cut short by stop
  std::condition_variable pause_wake;
  NamedThread thread;  // joined by stop, so the socket is gone when stop returns
};

McpControl::McpControl(std::shared_ptr<McpDeps> deps, std::filesystem::path socket_folder,
                       SessionTimeouts timeouts)
    : deps_(std::move(deps)),
      socket_folder_(std::move(socket_folder)),
      timeouts_(timeouts),
      registry_(std::make_shared<Registry>()) {}

McpControl::~McpControl() { stop(); }

bool McpControl::running() const {
  std::lock_guard lock(control_mutex_);
  return loop_ != nullptr;
}

std::optional<EndpointFile> McpControl::live_endpoint_for_tests() const {
  std::lock_guard lock(control_mutex_);
  return live_endpoint_;
}

Result<void, std::string> McpControl::start() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (loop_) {
    // Already serving: only the copy beside the bridge is written again (a
    // setup may just have put the bridge there).
    if (live_endpoint_) return write_bridge_home_endpoint(*live_endpoint_, deps_->bridge_home, deps_->portable_root);
    logging::warn(kLog, "ブリッジホーム endpoint の再発行: 稼働中の endpoint の控えがありません (ファイルから復旧を試みます)");
    if (!bridge_home_endpoint_folder(deps_->bridge_home)) return {};
    auto running = recover_running_endpoint(deps_->data_folder);
    if (!running) {
      logging::warn("orvane::mcp::endpoint", "ブリッジホーム endpoint の再発行: 稼働中の endpoint を読めませんでした");
      return {};
    }
    return write_bridge_home_endpoint(*running, deps_->bridge_home, deps_->portable_root);
  }
  {
    std::lock_guard reg(registry_->mutex);
    registry_->closed = false;
  }
  std::filesystem::path folder = socket_folder_;
  if (folder.empty()) {
    auto runtime = platform::runtime_folder();
    if (!runtime) {
      logging::record(logging::Level::Error, kLog, "MCP: transport の bind に失敗。MCP サーバは起動しません",
                      {{"error", runtime.error()}});
      return unexpected("MCP transport の bind に失敗しました: " + runtime.error());
    }
    folder = *runtime;
  }
  if (deps_->portable_root) sweep_evacuation_remnants();
  // Programs killed outright leave their sockets behind; live ones answer or hold their claim.
  if (auto removed = platform::remove_dead_sockets(folder, "mcp-", ".sock"); !removed.empty())
    logging::record(logging::Level::Info, kLog, "MCP: 終了済みのインスタンスが残したソケットを片付けました",
                    {{"count", std::to_string(removed.size())}});
  std::string id = random_uuid_hex();
  const std::filesystem::path socket_path = folder / ("mcp-" + id + ".sock");
  auto claim = platform::SocketClaim::take(socket_path);
  auto listener = claim ? platform::SocketListener::bind(socket_path)
                        : Result<platform::SocketListener, std::string>(unexpected(claim.error()));
  if (!listener) {
    logging::record(logging::Level::Error, kLog, "MCP: transport の bind に失敗。MCP サーバは起動しません",
                    {{"error", listener.error()}});
    return unexpected("MCP transport の bind に失敗しました: " + listener.error());
  }
  auto loop = std::make_shared<Loop>();
  loop->claim = std::make_shared<platform::SocketClaim>(std::move(*claim));
  loop->socket_path = listener->path();
  loop->listener = std::make_shared<platform::SocketListener>(std::move(*listener));
  EndpointFile record{loop->socket_path.string(), random_uuid_hex() + random_uuid_hex(), {}, {}};
  if (auto placed = place_endpoint(deps_->data_folder, record, deps_->portable_root.has_value()); !placed) {
    logging::record(logging::Level::Error, kLog, "MCP endpoint ファイルの書き込みに失敗。MCP サーバは起動しません",
                    {{"error", placed.error()}});
    return unexpected("MCP endpoint ファイルの書き込みに失敗しました: " + placed.error());
  }
  if (auto beside = write_bridge_home_endpoint(record, deps_->bridge_home, deps_->portable_root); !beside) {
    remove_all_endpoint_files();
    return unexpected(beside.error());
  }
  std::string label = "…" + id.substr(id.size() - 8);
  registry_->paused = false;
  if (deps_->portable_root) {
    // A portable start beside a running standard edition begins paused, silently.
    std::optional<std::string> occupant;
    (void)track_standard_occupant(
        occupant, mirror_endpoint_to_standard(record, deps_->standard_folder, deps_->portable_root),
        registry_->paused);
    auto watcher = std::make_shared<Watcher>();
    auto registry = registry_;
    std::shared_ptr<const McpDeps> deps = deps_;
    watcher->thread = std::thread([w = watcher.get(), registry, deps, record, occupant]() mutable {
      std::unique_lock lock(w->mutex);
      while (!w->wake.wait_for(lock, deps->yield_check_interval, [w] { return w->stop; })) {
        lock.unlock();
        auto outcome = mirror_endpoint_to_standard(record, deps->standard_folder, deps->portable_root);
        if (track_standard_occupant(occupant, outcome, registry->paused)) {
          logging::info(kLog, "MCP: 通常版の endpoint が生存しているため接続を切って譲ります (受付休止)");
          registry->shutdown_all();
        }
        lock.lock();
      }
    });
    if (watcher_) watcher_->halt();
    watcher_ = watcher;
  }
  deps_->monitor->with([&](MonitorState& s) {
    s.running = true;
    s.pipe_label = label;
    s.record(ActivityKind::Server, "start", "pipe=" + label, true);
  });

  auto registry = registry_;
  std::shared_ptr<const McpDeps> deps = deps_;
  SessionTimeouts timeouts = timeouts_;
  std::string token = record.token;
  Loop* raw = loop.get();
  auto thread = NamedThread::spawn("orvane-mcp-accept", [raw, registry, deps, timeouts, token] {
    Loop* loop = raw;
    AcceptLoopHooks hooks;
    hooks.accept = [loop] { return loop->listener->accept(); };
    hooks.stopped = [loop] { return loop->stop.load(); };
    hooks.pause = [loop](std::chrono::milliseconds pause) {
      std::unique_lock lock(loop->pause_mutex);
      loop->pause_wake.wait_for(lock, pause, [loop] { return loop->stop.load(); });
    };
    hooks.hand_over = [registry, deps, timeouts, token](platform::SocketConnection accepted) {
      if (registry->paused.load()) return true;  // yielding: the connection closes unanswered
      auto conn = std::make_shared<platform::SocketConnection>(std::move(accepted));
      std::uint64_t key;
      {
        std::lock_guard reg(registry->mutex);
        if (registry->closed) return false;
        key = registry->next_id++;
        registry->entries.emplace(key, conn);
        ++registry->running_threads;
      }
      auto release = [registry, key] {
        std::lock_guard reg(registry->mutex);
        registry->entries.erase(key);
        if (--registry->running_threads == 0) registry->threads_done.notify_all();
      };
      try {
        std::thread([conn, release, deps, timeouts, token]() mutable {
          on_connection_thread = true;
          // Whatever one connection meets ends that connection, never the program.
          Result<void, std::string> served = [&]() -> Result<void, std::string> {
            try {
              return serve_connection(*conn, token, deps, timeouts);
            } catch (const std::exception& e) {
              return unexpected(valid_utf8(e.what()));
            } catch (...) {
              return unexpected(std::string("unknown exception"));
            }
          }();
          if (!served) {
            logging::record(logging::Level::Warn, "orvane::mcp::server", "MCP 接続処理でエラー (接続を破棄)",
                            {{"error", served.error()}});
          }
          // Nothing of the connection outlives the count: a waiter finds it gone,
          // and the program's deps never end on this thread after stop returned.
          conn.reset();
          deps.reset();
          release();
        }).detach();
      } catch (const std::system_error& e) {
        // No thread to be had (a loaded machine): this client is turned away,
        // serving goes on.
        logging::record(logging::Level::Warn, "orvane::mcp::server", "MCP 接続処理でエラー (接続を破棄)",
                        {{"error", valid_utf8(e.what())}});
        release();
      }
      return true;
    };
    run_accept_loop(hooks);
  });
  if (!thread) {
    if (watcher_) std::exchange(watcher_, nullptr)->halt();
    remove_all_endpoint_files();
    return unexpected("MCP transport の bind に失敗しました: " + thread.error().message);
  }
  loop->thread = std::move(*thread);
  std::lock_guard lock(control_mutex_);
  loop_ = loop;
  live_endpoint_ = record;
  return {};
}

void McpControl::stop() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  std::shared_ptr<Loop> loop;
  {
    std::lock_guard lock(control_mutex_);
    loop = std::exchange(loop_, nullptr);
  }
  if (watcher_) std::exchange(watcher_, nullptr)->halt();
  if (loop) {
    {
      std::lock_guard pause(loop->pause_mutex);
      loop->stop.store(true);
    }
    loop->pause_wake.notify_all();
    (void)platform::connect_socket(loop->socket_path);  // wakes the waiting accept
    loop->thread.join();
  }
  {
    std::lock_guard reg(registry_->mutex);
    registry_->closed = true;
  }
  registry_->shutdown_all();
  registry_->wait_for_threads();
  if (loop) {
    deps_->monitor->with([](MonitorState& s) {
      s.running = false;
      s.record(ActivityKind::Server, "stop", "正常停止", true);
    });
  }
  {
    std::lock_guard lock(control_mutex_);
    live_endpoint_.reset();
  }
  remove_all_endpoint_files();
}

void McpControl::remove_all_endpoint_files() {
  remove_endpoint_files(deps_->data_folder);
  remove_current_evacuation();
  if (deps_->portable_root && deps_->standard_folder) remove_own_mirror(*deps_->standard_folder, *deps_->portable_root);
  if (deps_->portable_root && deps_->bridge_home) remove_own_mirror(*deps_->bridge_home, *deps_->portable_root);
}

bool McpControl::paused() const { return registry_->paused.load(); }

void McpControl::drop_all_connections() { registry_->shutdown_all(); }

void McpControl::wait_for_connections_for_tests() { registry_->wait_for_threads(); }

}  // namespace orvane::mcp
