#pragma once
// How changing calls ended whose caller gave up on them: cancelled while they
// ran or just after, or left when the client went away before the answer
// could be written. A change past the point where it can be stopped is made
// all the same, so the assistant must hear of it: the next reply to a tool
// call, on any connection, carries each outcome once. Shared by every
// connection of the program; any thread.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::mcp {

class UnseenOutcomes {
 public:
  // At most this many wait; the oldest goes first when more come.
  static constexpr std::size_t kMaxWaiting = 32;

  void add(std::string notice);
  // Every waiting notice, oldest first; none wait afterwards.
  std::vector<std::string> take();
  // Puts notices taken for a reply that could not be written back in front.
  void give_back(std::vector<std::string> notices);

 private:
  std::mutex mutex_;
  std::deque<std::string> waiting_;
};

}  // namespace orvane::mcp
