// The assistant server's session as a peer's bytes reach it: after the token
// line, whatever the input holds goes through the connection's line reading,
// the request parse, dispatch over the published tool catalogue and the
// writing of every reply, on a socket pair. Each reply must be one line of
// valid UTF-8 JSON; an exception or a crash is a finding.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/strict_json.h"
#include "fuzz_support.h"
#include "listed_catalog.h"
#include "mcp/connection.h"
#include "mcp/deps.h"
#include "platform/local_socket.h"

namespace mcp = orvane::mcp;
namespace platform = orvane::platform;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kToken = "fuzz-token";

std::shared_ptr<const mcp::McpDeps> deps() {
  static const auto shared = [] {
    auto d = std::make_shared<mcp::McpDeps>();
    d->data_folder = orvane::fuzz::memory_scratch_folder();  // orvane_rules_update writes here
    d->app_version = "0.0.0";
    d->catalog = mcp::listed_catalog();
    return std::shared_ptr<const mcp::McpDeps>(std::move(d));
  }();
  return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  platform::SocketConnection conn(fds[0]);
  platform::SocketConnection peer(fds[1]);
  // The replies are read as they come, so a long one never stalls the session.
  std::thread reader([&peer] {
    while (true) {
      auto line = peer.read_line_until(std::size_t{1} << 24, std::chrono::steady_clock::now() + 10s);
      if (line.status != platform::LineStatus::Line) return;
      if (!orvane::json::parse_strict(line.text)) std::abort();  // a reply no client can read
    }
  });
  std::string input = std::string(kToken) + "\n";
  input.append(orvane::fuzz::as_text(data, size));
  std::thread writer([&] {
    (void)peer.write_all(input);
    peer.shutdown_write();
  });
  mcp::SessionTimeouts timeouts{1s, 1s, mcp::KeepaliveSettings{std::chrono::hours(1), std::chrono::hours(1), 2}};
  (void)mcp::serve_connection(conn, kToken, deps(), timeouts);
  writer.join();
  conn.close();
  reader.join();
  return 0;
}
