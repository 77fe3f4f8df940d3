// Outcomes of changing calls nobody was there to read.
#include "mcp/unseen_outcomes.h"

#include <algorithm>

#include "base/logging.h"

namespace orvane::mcp {
namespace {

void dropped() { logging::warn("orvane::mcp::server", "MCP: 未通知の変更結果が多すぎるため最古を破棄"); }

// The client's own cap is applied first, so a client with too many notices loses its own oldest
// before the total cap can cost another client one. Callers hold mutex_.
template <typename Waiting>
void drop_oldest_beyond_caps(std::deque<Waiting>& waiting, const std::string& client) {
  auto of_client = [&](const Waiting& w) { return w.client.key == client; };
  while (static_cast<std::size_t>(std::count_if(waiting.begin(), waiting.end(), of_client)) >
         UnseenOutcomes::kMaxWaitingPerClient) {
    dropped();
    waiting.erase(std::find_if(waiting.begin(), waiting.end(), of_client));
  }
  // The front is the oldest entry of any client, not necessarily the one just added.
  while (waiting.size() > UnseenOutcomes::kMaxWaiting) {
    dropped();
    waiting.pop_front();
  }
}

}  // namespace

void UnseenOutcomes::add(const UnseenClient& client, UnseenOutcome notice) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(Waiting{client, std::move(notice)});
  drop_oldest_beyond_caps(waiting_, client.key);
}

std::vector<UnseenOutcome> UnseenOutcomes::take(const UnseenClient& client) {
  std::lock_guard lock(mutex_);
  auto for_client = [&](const UnseenClient& waiting) {
    if (waiting.key == client.key) return true;
    // Another key's notices pass only if that client has ended and its name is empty or equals
    // this one's. An unset ended keeps them waiting.
    if (!waiting.name.empty() && waiting.name != client.name) return false;
    return waiting.ended && waiting.ended();
  };
  std::vector<UnseenOutcome> out;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!for_client(it->client)) {
      ++it;
      continue;
    }
    out.push_back(std::move(it->notice));
    it = waiting_.erase(it);
  }
  return out;
}

void UnseenOutcomes::give_back(const UnseenClient& client, std::vector<UnseenOutcome> notices) {
  std::lock_guard lock(mutex_);
  // Walking backwards while pushing to the front keeps the order: A, B returned before a waiting C
  // gives A, B, C.
  for (auto it = notices.rbegin(); it != notices.rend(); ++it) waiting_.push_front(Waiting{client, std::move(*it)});
  drop_oldest_beyond_caps(waiting_, client.key);
}

}  // namespace orvane::mcp
