#pragma once
// How changing calls ended whose caller gave up on them: cancelled while they
// ran or just after, or left when the client went away before the answer
// could be written. A change past the point where it can be stopped is made
// all the same, so the assistant that asked must hear of it: the next reply
// to a tool call of that client carries each of its outcomes once, and no
// other client's reply carries any. A client is named by a key that outlives
// its connection (the bridge reconnects as the same client). A client whose
// process has ended never asks again: what waits for it goes to the next
// reply of a client of the same name (an assistant starts a new bridge), or,
// when it gave no name, to the next reply of any client. Shared by every
// connection of the program; any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::mcp {

// What a given-up call did. A change that became the undo step carries that
// step's generation, so the reply that tells of it can say whether undo still
// reaches it then.
struct UnseenOutcome {
  std::string text;
  std::optional<std::uint64_t> undo_step;
  // The call's answer had been written when the cancel came: the client may
  // well have read it, and must not take the notice for a second change.
  bool answer_sent = false;
};

// Who a notice waits for.
struct UnseenClient {
  std::string key;   // the process and the name and version it gave
  std::string name;  // the name alone; empty when it gave none
  std::function<bool()> ended;  // whether its process has ended; empty: never
};

class UnseenOutcomes {
 public:
  // At most this many wait for one client, and this many in all; the oldest
  // goes first when more come.
  static constexpr std::size_t kMaxWaitingPerClient = 32;
  static constexpr std::size_t kMaxWaiting = 256;

  void add(const UnseenClient& client, UnseenOutcome notice);
  // Every notice waiting for `client`, and for an ended client it takes over,
  // oldest first; none wait for them afterwards.
  std::vector<UnseenOutcome> take(const UnseenClient& client);
  // Puts notices taken for a reply that could not be written back in front.
  void give_back(const UnseenClient& client, std::vector<UnseenOutcome> notices);

 private:
  struct Waiting {
    UnseenClient client;
    UnseenOutcome notice;
  };
  std::mutex mutex_;
  std::deque<Waiting> waiting_;
};

}  // namespace orvane::mcp
