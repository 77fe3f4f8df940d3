// The command-line server's own request reading: whatever a peer sends goes
// through the code a connection runs (first line and its kind, strict JSON,
// continuation lines and their limits, admission, a command's reply frames)
// on a socket pair, with small limits so long lines and budgets are reached.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/request_handler.h"
#include "cli/server.h"
#include "fuzz_support.h"
#include "platform/local_socket.h"

namespace cli = orvane::cli;
namespace platform = orvane::platform;
using namespace std::chrono_literals;

namespace {

// A read-only single reply and a list: both reply paths, with the references
// the request gathered.
std::shared_ptr<cli::RequestHandler> stub_commands() {
  auto h = std::make_shared<cli::RequestHandler>();
  h->add_read_only("get", "status", [](const cli::CmdRequest& r, cli::CmdReply& reply) {
    return reply.send_single_reply({{"refs", r.refs}});
  });
  h->add_read_only("search", "sounds", [](const cli::CmdRequest& r, cli::CmdReply& reply) -> orvane::Result<void, cli::CmdError> {
    for (const auto& ref : r.refs)
      if (auto pushed = reply.push_list_item({{"id", ref}}); !pushed) return pushed;
    reply.send_end_meta({{"next_cursor", "x"}});
    return {};
  });
  return h;
}

cli::ConnectionServer& server() {
  static cli::ConnectionServer instance([] {
    cli::ServeLimits limits;
    limits.line_bytes = 512;
    limits.request_bytes = 4096;
    limits.buffered_bytes = 8192;
    limits.line_wait = 50ms;  // the peer's end of stream comes at once anyway
    limits.stall = 200ms;
    limits.drain = 0ms;
    limits.heartbeat = 1h;
    // Refuses every api method as the program does, so a peer's api frames
    // reach the refusal's reply path too.
    cli::ApiHandler api = [](const std::string& method, const cli::SortedJson&)
        -> orvane::Result<cli::SortedJson, cli::ApiFailure> {
      return orvane::unexpected(cli::ApiFailure{"invalidArgs", "the api method " + method + " was removed"});
    };
    return cli::ServeContext{stub_commands(), std::move(api), [](std::string_view) {}, limits};
  }());
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The socket buffer holds the whole input and the replies, so one thread
  // can write, serve, then read.
  if (size > 16384) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  platform::SocketConnection conn(fds[0]);
  platform::SocketConnection peer(fds[1]);
  (void)peer.write_all(orvane::fuzz::as_text(data, size));
  peer.shutdown_write();
  server().serve_here_for_tests(conn);
  conn.close();
  while (peer.read_line(1 << 20)) {
  }
  return 0;
}
