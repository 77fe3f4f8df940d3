// The bridge's main loop and its reader of standard input.
#include "bridge_loop.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_splitter.h"

namespace orvane::bridge {
namespace {

void note(std::string_view text) {
  std::string line = "[orvane-mcp] " + std::string(text) + "\n";
  (void)!::write(2, line.data(), line.size());
}

}  // namespace

void BridgeEvents::push_line(std::string line) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return lines_.size() < capacity_; });
  lines_.push_back(std::move(line));
  changed_.notify_all();
}

void BridgeEvents::close_input() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void BridgeEvents::connection_lost() {
  std::lock_guard lock(mutex_);
  lost_ = true;
  changed_.notify_all();
}

BridgeEvents::Next BridgeEvents::wait(std::optional<std::chrono::milliseconds> tick) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return lost_ || !lines_.empty() || closed_; };
  if (tick) {
    if (!changed_.wait_for(lock, *tick, ready)) return Next{Next::Kind::Tick, {}};
  } else {
    changed_.wait(lock, ready);
  }
  if (lost_) {
    lost_ = false;
    return Next{Next::Kind::Lost, {}};
  }
  if (!lines_.empty()) {
    Next next{Next::Kind::Line, std::move(lines_.front())};
    lines_.pop_front();
    changed_.notify_all();  // room for the reader
    return next;
  }
  return Next{Next::Kind::End, {}};
}

void read_client_lines(int fd, BridgeEvents& events) {
  LineSplitter lines;
  char buf[8192];
  // A line that is no UTF-8 (stray bytes, a client's wrong encoding) is
  // handed on like any line the program cannot read: it is answered with a
  // parse error and the session goes on, where ending the reader would leave
  // every request after it unanswered.
  auto deliver = [&](std::string line) {
    events.push_line(std::move(line));
    return true;
  };
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      note(std::string("stdin 読み取りエラーで終了します: ") + std::strerror(errno));
      break;
    }
    if (n == 0) {
      if (std::string rest = lines.take_rest(); !rest.empty()) (void)deliver(std::move(rest));
      break;
    }
    if (!lines.feed(std::string_view(buf, static_cast<std::size_t>(n)), deliver)) break;
  }
  events.close_input();
}

void run_bridge_loop(Relay& relay, BridgeEvents& events, std::chrono::milliseconds tick) {
  while (true) {
    auto next = events.wait(relay.wants_reconnect() ? std::optional(tick) : std::nullopt);
    switch (next.kind) {
      case BridgeEvents::Next::Kind::Line:
        relay.handle_client_line(next.line);
        break;
      case BridgeEvents::Next::Kind::Lost:
        relay.connection_lost();
        break;
      case BridgeEvents::Next::Kind::Tick:
        relay.reconnect_tick();
        break;
      case BridgeEvents::Next::Kind::End:
        relay.finish();
        return;
    }
  }
}

}  // namespace orvane::bridge
