// Outcomes of changing calls nobody was there to read.
#include "mcp/unseen_outcomes.h"

#include "base/logging.h"

namespace orvane::mcp {
namespace {

void drop_oldest_beyond_cap(std::deque<std::string>& waiting) {
  while (waiting.size() > UnseenOutcomes::kMaxWaiting) {
    logging::warn("orvane::mcp::server", "MCP: 未通知の変更結果が多すぎるため最古を破棄");
    waiting.pop_front();
  }
}

}  // namespace

void UnseenOutcomes::add(std::string notice) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(notice));
  drop_oldest_beyond_cap(waiting_);
}

std::vector<std::string> UnseenOutcomes::take() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return out;
}

void UnseenOutcomes::give_back(std::vector<std::string> notices) {
  std::lock_guard lock(mutex_);
  for (auto it = notices.rbegin(); it != notices.rend(); ++it) waiting_.push_front(std::move(*it));
  drop_oldest_beyond_cap(waiting_);
}

}  // namespace orvane::mcp
