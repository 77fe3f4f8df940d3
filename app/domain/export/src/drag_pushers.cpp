// Throttled page callbacks of a drag.
#include "domain_export/drag_pushers.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "base/logging.h"

namespace orvane::domain::export_files {
namespace {

constexpr std::string_view kLog = "orvane::commands::clip_drag";
// Progress counts in ten-thousandths, so this is the finished value.
constexpr std::uint32_t kDone = 10000;
constexpr auto kProgressEvery = std::chrono::milliseconds(150);
// A changed value may follow after 33 ms; an unchanged one is repeated only after 150 ms.
constexpr auto kProgressChanged = std::chrono::milliseconds(33);
constexpr auto kPlaybackEvery = std::chrono::milliseconds(16);
constexpr std::int64_t kPlaybackMovedMs = 12;
constexpr int kPositionMovedPx = 3;

}  // namespace

// The name is tested before the call, so a page without that function ignores the script. The
// arguments are inserted as they are and must already be valid script.
std::string page_call(std::string_view name, std::string_view args) {
  return fmt::format("window.{0}&&window.{0}({1})", name, args);
}

bool ProgressPusher::push(std::uint32_t shown, DragClock::time_point now) {
  // Done is final: once it was sent, later values are dropped, even lower ones.
  if (last_ == kDone) return false;
  const std::uint32_t value = shown >= kDone ? kDone : shown;
  // The first value and the done value skip the throttle, so the page gets the end without delay.
  if (last_ && value != kDone) {
    const auto since = now - last_at_;
    if (since < kProgressEvery && (value == *last_ || since < kProgressChanged)) return false;
  }
  last_ = value;
  last_at_ = now;
  // 4567 is sent as 0.4567.
  const std::string fraction = value == kDone ? "1" : fmt::format("{}", value / 10000.0);
  // A failed send is logged once per pusher. The value still counts as sent, so it is not retried
  // by itself.
  if (auto sent = eval_(page_call("__orvaneClipDragProgress", fraction)); !sent && !warned_) {
    warned_ = true;
    logging::record(logging::Level::Warn, kLog,
                    fmt::format("部分 D&D: 進み具合を画面へ送れません: {}", sent.error()), {});
  }
  return true;
}

bool PlaybackPusher::tick(DragClock::time_point now) {
  if (asked_at_ && now - *asked_at_ < kPlaybackEvery) return false;
  // Noted before the query, so a query that fails is also held to one per 16 ms.
  asked_at_ = now;
  const auto state = query_(kQueryBound);
  // A position that is not finite can neither be rounded to milliseconds nor written as a script
  // number.
  if (!state || !std::isfinite(state->position_s)) return false;
  const auto ms = std::llround(state->position_s * 1000.0);
  // A switch between playing and stopped is sent at once. Otherwise the position must have moved
  // 12 ms from the last one sent: from 1000, 1011 is held back and 1012 goes out. Slow movement
  // adds up, as last_ms_ changes only on a send.
  if (last_ms_ && state->playing == last_playing_ && std::llabs(ms - *last_ms_) < kPlaybackMovedMs)
    return false;
  last_ms_ = ms;
  last_playing_ = state->playing;
  (void)eval_(page_call(callback_, fmt::format("{},{}", static_cast<double>(ms) / 1000.0,
                                               state->playing ? "true" : "false")));
  return true;
}

bool PositionPusher::moved_to(int x, int y) {
  // Horizontal and vertical movement are added: from (100, 100), (102, 101) makes 3 and is held
  // back, (102, 102) makes 4 and is sent. The distance counts from the last point sent, so slow
  // movement adds up.
  if (last_ && std::abs(x - last_->first) + std::abs(y - last_->second) <= kPositionMovedPx)
    return false;
  last_ = std::pair{x, y};
  (void)eval_(page_call("__orvaneDragOver", fmt::format("{},{}", x, y)));
  return true;
}

}  // namespace orvane::domain::export_files
