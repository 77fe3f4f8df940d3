// The command-line request socket and the second-start socket.
#include "startup/cli_listener.h"

#include <sys/socket.h>

#include <cstdio>
#include <thread>

#include "base/logging.h"
#include "platform/local_socket.h"
#include "startup/flags.h"

namespace orvane::startup {
namespace {

// A peer that connects and sends nothing must not hold the listener.
constexpr auto kRequestReadTimeout = std::chrono::seconds(10);
// A running instance that is stopped (SIGSTOP, a debugger) still has its socket
// accept connections; a second start waits this long for an answer and then
// reports it as not answering.
constexpr auto kForwardReplyTimeout = std::chrono::seconds(5);
// A failed wait for a peer (out of file descriptors, a signal) is retried after
// this pause, so one bad moment never ends the command line for the whole run.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(200);

class UnavailableCliHandler final : public CliRequestHandler {
 public:
  std::vector<std::string> handle(const shell::AppHandle&, const std::string&) override {
    json::Json frame = json::Json::object();
    frame["api_version"] = 1;
    frame["ok"] = false;
    json::Json error = json::Json::object();
    error["code"] = "internal";
    error["message"] = "The command-line service is not part of this build yet.";
    frame["error"] = error;
    return {frame.dump()};
  }
};

// A second start's peer only reads a line and writes one.
constexpr std::size_t kPeerThreadStackBytes = 256 * 1024;

std::string activation_name(const fs::path& data_root) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(platform::fnv1a64(data_root.native())));
  return std::string("orvane-app-") + hex;
}

// The forwarded arguments and folder are read and not used.
void answer_second_start(const shell::AppHandle& app, platform::SocketConnection& conn) {
  conn.set_receive_timeout(kRequestReadTimeout);
  (void)conn.read_line();
  on_second_start(app);
  (void)conn.write_all("ok\n");
}

}  // namespace

std::shared_ptr<CliRequestHandler> make_unavailable_cli_handler() {
  return std::make_shared<UnavailableCliHandler>();
}

Result<CliListenerHandle, std::string> start_cli_listener(const shell::AppHandle& app,
                                                          const fs::path& pipe_root,
                                                          std::shared_ptr<CliRequestHandler> handler,
                                                          AcceptConnection accept) {
  if (!accept) accept = [](platform::SocketListener& listener) { return listener.accept(); };
  auto path = platform::cli_pipe_path(pipe_root);
  ORVANE_TRY(path);
  auto listener = platform::SocketListener::bind(*path);
  ORVANE_TRY(listener);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto shared_listener = std::make_shared<platform::SocketListener>(std::move(*listener));
  auto thread = NamedThread::spawn("orvane-cli-listen", [app, stop, shared_listener, handler, accept] {
    // The flag is read only after a peer came: the thread ends on the wake-up
    // connection of stop_cli_listener, so its socket is still listening when
    // that connects (a thread that saw the flag first and closed the socket
    // refused it).
    for (;;) {
      auto conn = accept(*shared_listener);
      if (!conn) {
        if (stop->load()) break;  // a wait that keeps failing must not outlive the stop
        logging::record(logging::Level::Warn, "orvane::scratch_cli::serve", "CLI スクラッチ追加: 接続待ちに失敗 (継続)",
                        {{"error", conn.error()}});
        std::this_thread::sleep_for(kAcceptRetryPause);
        continue;
      }
      if (stop->load()) break;
      if (handler->take_connection(app, *conn)) continue;
      conn->set_receive_timeout(kRequestReadTimeout);
      auto line = conn->read_line();
      if (!line) continue;
      for (const auto& reply : handler->handle(app, *line)) {
        if (!conn->write_all(reply + "\n")) break;
      }
    }
  });
  if (!thread) return unexpected(thread.error().message);
  thread->detach();
  return CliListenerHandle{*path, stop};
}

Result<void, std::string> stop_cli_listener(const CliListenerHandle& handle) {
  handle.stop->store(true);
  auto conn = platform::connect_socket(handle.pipe_path);
  ORVANE_TRY(conn);
  return {};
}

void on_second_start(const shell::AppHandle& app) {
  auto& host = app.host();
  if (host.window_visible(shell::kSplashLabel).value_or(false)) {
    (void)host.focus(shell::kSplashLabel);
    return;
  }
  if (!host.window_exists(shell::kMainLabel)) return;
  (void)host.show(shell::kMainLabel);
  (void)host.unminimize(shell::kMainLabel);
  (void)host.focus(shell::kMainLabel);
}

Result<fs::path, std::string> start_activation_listener(const shell::AppHandle& app,
                                                        const fs::path& data_root) {
  auto dir = platform::runtime_folder();
  ORVANE_TRY(dir);
  fs::path path = *dir / activation_name(data_root);
  auto listener = platform::SocketListener::bind(path);
  ORVANE_TRY(listener);
  auto shared_listener = std::make_shared<platform::SocketListener>(std::move(*listener));
  auto thread = NamedThread::spawn("orvane-activate", [app, shared_listener] {
    while (!app_exiting()) {
      auto conn = shared_listener->accept();
      if (!conn) break;
      // Each peer on its own thread: one that connects and stalls must not
      // keep the next second start waiting past its own deadline.
      auto peer = std::make_shared<platform::SocketConnection>(std::move(*conn));
      auto served = NamedThread::spawn(
          "orvane-activate-peer", [app, peer] { answer_second_start(app, *peer); }, kPeerThreadStackBytes);
      if (served) {
        served->detach();
      } else {
        answer_second_start(app, *peer);
      }
    }
  });
  if (!thread) return unexpected(thread.error().message);
  thread->detach();
  return path;
}

bool forward_to_running_instance(const fs::path& data_root, const std::vector<std::string>& args,
                                 const fs::path& working_folder) {
  auto dir = platform::runtime_folder();
  if (!dir) return false;
  auto conn = platform::connect_socket(*dir / activation_name(data_root));
  if (!conn) return false;
  conn->set_receive_timeout(kForwardReplyTimeout);
  json::Json message = json::Json::object();
  message["args"] = args;
  message["cwd"] = working_folder.string();
  if (!conn->write_all(message.dump(-1, ' ', false, json::Json::error_handler_t::replace) + "\n"))
    return false;
  return conn->read_line().has_value();
}

}  // namespace orvane::startup
