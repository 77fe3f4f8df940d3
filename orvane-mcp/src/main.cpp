// orvane-mcp: relays the AI client's standard streams to the running program.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "bridge_loop.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  orvane::bridge::ClientOutput out(
      [](std::string_view text) {
        while (!text.empty()) {
          ssize_t n = ::write(1, text.data(), text.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
      },
      [] {
        // A pipe whose reader has gone reports an error, a socket a hang-up.
        pollfd p{1, 0, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
      });
  orvane::bridge::BridgeEvents events;
  orvane::bridge::Relay relay(out, orvane::bridge::discover_endpoints, [&events] { events.connection_lost(); });
  std::thread reader([&events] { orvane::bridge::read_client_lines(0, events); });
  orvane::bridge::run_bridge_loop(relay, events);
  reader.join();
  return 0;
}
