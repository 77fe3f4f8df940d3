#pragma once
// Starting and stopping MCP serving: the socket, the token, the endpoint file
// and the accept loop, with one thread per connection.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "mcp/connection.h"
#include "mcp/deps.h"
#include "mcp/endpoint_file.h"

namespace orvane::mcp {

// 32 lower-case hex digits of a random version-4 UUID from the system's generator.
std::string random_uuid_hex();

class McpControl {
 public:
  // `socket_folder`: where the socket goes (the per-user runtime folder when empty).
  explicit McpControl(std::shared_ptr<McpDeps> deps, std::filesystem::path socket_folder = {},
                      SessionTimeouts timeouts = {});
  ~McpControl();
  McpControl(const McpControl&) = delete;
  McpControl& operator=(const McpControl&) = delete;

  // Serving already: success, nothing changes. Otherwise a new socket, a new
  // token and a new endpoint file; the error texts say which step failed.
  Result<void, std::string> start();
  // Ends the accept loop and every connection, waits until no connection
  // thread runs any more (except the caller's own), and removes the endpoint files.
  void stop();
  // Ends every live connection; serving goes on.
  void drop_all_connections();
  // Waits until every connection that ended has returned its thread, serving
  // going on: the fuzz target waits with it so that what a connection held is
  // freed within the input that made it.
  void wait_for_connections_for_tests();

  bool running() const;
  // Portable edition: true while the standard edition's live endpoint is
  // yielded to and new connections are refused.
  bool paused() const;
  // The endpoint files of this instance: in the data folder, and its own mirror.
  void remove_all_endpoint_files();
  // The endpoint this instance serves, as written: tests and the bridge's
  // fuzz target connect to it without reading the file back.
  std::optional<EndpointFile> live_endpoint_for_tests() const;
  const McpDeps& deps() const { return *deps_; }

 private:
  struct Registry;
  struct Loop;
  struct Watcher;

  std::shared_ptr<McpDeps> deps_;
  std::filesystem::path socket_folder_;
  SessionTimeouts timeouts_;
  std::shared_ptr<Registry> registry_;
  // Serialises start and stop; held while stop waits for the connections, so
  // nothing a connection does may take it.
  std::mutex lifecycle_mutex_;
  // Guards loop_ and live_endpoint_, held only for a moment: a connection
  // (or what it tells) may ask whether serving runs while stop waits for it.
  mutable std::mutex control_mutex_;
  std::shared_ptr<Loop> loop_;
  std::shared_ptr<Watcher> watcher_;
  std::optional<EndpointFile> live_endpoint_;
};

}  // namespace orvane::mcp
