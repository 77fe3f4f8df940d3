#pragma once
// The bridge's main loop: client lines arrive through a queue of 16 (the
// reader of standard input waits while it is full, so nothing is lost during
// a slow connection attempt); the loop also wakes when the connection is lost
// and once a second to reconnect in the background.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "relay.h"

namespace orvane::bridge {

inline constexpr std::size_t kClientLineQueueCapacity = 16;

class BridgeEvents {
 public:
  explicit BridgeEvents(std::size_t capacity = kClientLineQueueCapacity) : capacity_(capacity) {}

  // Waits while the queue is full.
  void push_line(std::string line);
  // Standard input ended or failed: the lines queued before are still handled.
  void close_input();
  // The live connection's pump ended.
  void connection_lost();

  struct Next {
    enum class Kind { Line, Lost, Tick, End } kind;
    std::string line;
  };
  // The next event; Tick after `tick` with nothing else happening (never when none).
  Next wait(std::optional<std::chrono::milliseconds> tick);

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool closed_ = false;
  bool lost_ = false;
};

// Reads `fd` in 8 KiB pieces and queues each line (the last may lack its line
// feed), also one that is not UTF-8.
void read_client_lines(int fd, BridgeEvents& events);

// Runs the relay until the input has ended and every queued line is handled.
void run_bridge_loop(Relay& relay, BridgeEvents& events,
                     std::chrono::milliseconds tick = std::chrono::seconds(1));

}  // namespace orvane::bridge
