// orvane-mcp: reads client lines from standard input and relays them.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "relay.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  orvane::bridge::LineOutput out([](std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(1, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  orvane::bridge::Relay relay(out, orvane::bridge::discover_endpoint);
  std::string pending;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      relay.handle_client_line(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) relay.handle_client_line(pending);
  relay.finish();
  return 0;
}
