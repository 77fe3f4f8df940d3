#pragma once
// A command-line server on a real socket in a private folder, with stub
// commands, for the tests of the program side and of the client.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli/app_requests.h"
#include "cli/request_handler.h"
#include "cli/server.h"
#include "platform/local_socket.h"
#include "test_support/temp_dir.h"

namespace orvane::cli::testing {

using namespace std::chrono_literals;

// XDG_RUNTIME_DIR points into the test's folder while it lives.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    std::filesystem::create_directories(dir.path() / "run");
    ::setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  }
  ~RuntimeFolder() { ::unsetenv("XDG_RUNTIME_DIR"); }
  orvane::testing::TempDir dir;
};

class TestServer {
 public:
  TestServer(std::shared_ptr<CommandHandler> commands, ServeLimits limits = {}, LaunchRequestHandler launch = {}) {
    auto data = runtime.dir.path() / "data";
    std::filesystem::create_directories(data);
    data_folder = data;
    auto path = platform::cli_pipe_path(data);
    auto bound = platform::SocketListener::bind(*path);
    if (!bound) throw std::runtime_error(bound.error());
    listener_ = std::move(*bound);
    ServeContext context{std::move(commands), retired_daw_api(), std::move(launch), limits};
    server = std::make_unique<ConnectionServer>(std::move(context));
    thread_ = std::thread([this] {
      while (true) {
        auto conn = listener_.accept();
        if (!conn || stop_) return;
        server->serve(std::move(*conn));
      }
    });
  }
  ~TestServer() {
    stop_ = true;
    (void)platform::connect_socket(listener_.path());
    thread_.join();
    server.reset();
  }
  const std::filesystem::path& socket_path() const { return listener_.path(); }
  platform::SocketConnection connect() {
    auto c = platform::connect_socket(listener_.path());
    if (!c) throw std::runtime_error(c.error());
    return std::move(*c);
  }

  RuntimeFolder runtime;
  std::filesystem::path data_folder;
  std::unique_ptr<ConnectionServer> server;

 private:
  platform::SocketListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads every line until the server closes, within a deadline.
inline std::vector<std::string> read_all_lines(platform::SocketConnection& c, std::chrono::milliseconds limit = 20s) {
  std::vector<std::string> lines;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto r = c.read_line_until(1 << 25, deadline);
    if (r.status == platform::LineStatus::Line) {
      lines.push_back(r.text);
      continue;
    }
    if (r.status == platform::LineStatus::Timeout) lines.push_back("<timeout>");
    if (r.status == platform::LineStatus::Partial) lines.push_back("<partial>" + r.text);
    return lines;
  }
}

// The reply lines of one request written whole; `then_close` ends the
// sending side, as a client does that has nothing more to say.
inline std::vector<std::string> round_trip(TestServer& server, std::string_view bytes, bool then_close = true) {
  auto c = server.connect();
  if (!c.write_all(bytes)) return {"<write failed>"};
  if (then_close) c.shutdown_write();
  return read_all_lines(c);
}

}  // namespace orvane::cli::testing
