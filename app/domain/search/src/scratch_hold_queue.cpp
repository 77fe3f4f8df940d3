/*
 * Passes entries straight on once the current page has reported ready, and holds them in arrival
 * order until then. Each page load raises page_epoch_, which makes an earlier ready signal stale.
 * One mutex guards the shared state but is released around emit_, so draining_ marks that a thread
 * is already emptying the queue.
 */
#include "domain_search/scratch_hold_queue.h"

#include "base/logging.h"

namespace orvane::domain::search {
namespace {
constexpr std::string_view kLog = "orvane::scratch_cli";
}

ScratchHoldQueue::ScratchHoldQueue(Emit emit, Now now) : emit_(std::move(emit)), now_(std::move(now)) {}

void ScratchHoldQueue::hold_or_emit(ScratchEntry entry) {
  std::optional<logging::Fields> pile_up;
  {
    std::unique_lock lock(mutex_);
    // During a drain new entries must queue, or they would overtake the held ones.
    if (ready_epoch_ && *ready_epoch_ == page_epoch_ && !draining_) {
      lock.unlock();
      emit_(entry);
      return;
    }
    if (held_.size() >= kMaxHeld) {
      std::string kind = held_.front().kind();
      held_.pop_front();
      logging::record(logging::Level::Warn, kLog,
                      "CLI スクラッチ追加: 保留が上限に達したため最古の要求を破棄しました",
                      {{"kind", kind}, {"max", std::to_string(kMaxHeld)}});
    }
    held_.push_back(std::move(entry));
    auto now = now_();
    if (!held_since_) {
      held_since_ = now;
    } else if (now - *held_since_ >= kPileUpWarnAfter) {
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - *held_since_).count();
      pile_up = logging::Fields{{"pending", std::to_string(held_.size())},
                                {"secs", std::to_string(secs)}};
      // Restarts the clock, so the warning comes at most once per kPileUpWarnAfter.
      held_since_ = now;
    }
  }
  if (pile_up) {
    logging::record(logging::Level::Warn, kLog,
                    "CLI スクラッチ追加: フロントの受け取り準備が整わないまま要求が滞留しています",
                    *pile_up);
  }
}

void ScratchHoldQueue::front_end_ready() {
  std::unique_lock lock(mutex_);
  ready_epoch_ = page_epoch_;
  if (draining_) return;
  draining_ = true;
  while (true) {
    // Checked again for each entry: emit_ ran unlocked, so a new page load may have begun, and the
    // rest then waits for its ready call.
    if (ready_epoch_ != page_epoch_) {
      draining_ = false;
      return;
    }
    if (held_.empty()) {
      draining_ = false;
      held_since_.reset();
      return;
    }
    ScratchEntry next = std::move(held_.front());
    held_.pop_front();
    lock.unlock();
    emit_(next);
    lock.lock();
  }
}

void ScratchHoldQueue::page_load_started() {
  std::lock_guard lock(mutex_);
  ++page_epoch_;
}

std::size_t ScratchHoldQueue::held_count_for_tests() {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace orvane::domain::search
