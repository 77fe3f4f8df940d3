#pragma once
// The page callbacks a drag keeps the front-end informed through, throttled so
// the window thread is not flooded while the pointer moves. Time is handed in,
// so tests drive it; scripts are evaluated by the caller's function.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::domain::export_files {

using DragClock = std::chrono::steady_clock;
// Evaluates a script in the main window; the error is the webview's text.
using EvalScript = std::function<Result<void, std::string>(const std::string& script)>;

// "window.NAME&&window.NAME(ARGS)": a page without the function ignores it.
std::string page_call(std::string_view name, std::string_view args = {});

inline constexpr std::string_view kClipDragEndScript =
    "window.__orvaneClipDragEnd&&window.__orvaneClipDragEnd()";
inline constexpr std::string_view kDragEndScript =
    "window.__orvaneDragEnd&&window.__orvaneDragEnd()";

// __orvaneClipDragProgress with the fraction 0..1. The first value and the
// final 10000 go at once; others after 150 ms, or after 33 ms when changed;
// nothing after 10000. A failed evaluation is logged the first time only.
class ProgressPusher {
 public:
  explicit ProgressPusher(EvalScript eval) : eval_(std::move(eval)) {}
  // `shown` in ten-thousandths (ClipDragState::shown_progress). True when sent.
  bool push(std::uint32_t shown, DragClock::time_point now);

 private:
  EvalScript eval_;
  std::optional<std::uint32_t> last_;
  DragClock::time_point last_at_{};
  bool warned_ = false;
};

struct PlaybackReport {
  double position_s = 0;
  bool playing = false;
};
// Asks the audio engine, waiting at most the bound; none without an answer.
using PlaybackQuery = std::function<std::optional<PlaybackReport>(std::chrono::milliseconds bound)>;

// The playback position during a drag, under its callback name
// (__orvaneClipDragPlayback, __orvaneDragPlayback). Asks at most every 16 ms,
// waiting 50 ms at most; sends when the playing flag changed or the position
// (in whole ms) moved by 12 ms or more. Evaluation errors are ignored.
class PlaybackPusher {
 public:
  static constexpr std::chrono::milliseconds kQueryBound{50};
  PlaybackPusher(std::string callback, PlaybackQuery query, EvalScript eval)
      : callback_(std::move(callback)), query_(std::move(query)), eval_(std::move(eval)) {}
  bool tick(DragClock::time_point now);

 private:
  std::string callback_;
  PlaybackQuery query_;
  EvalScript eval_;
  std::optional<DragClock::time_point> asked_at_;
  std::optional<std::int64_t> last_ms_;
  bool last_playing_ = false;
};

// __orvaneDragOver with the pointer's screen position, when it moved by more
// than 3 pixels (|dx| + |dy|) since the last report.
class PositionPusher {
 public:
  explicit PositionPusher(EvalScript eval) : eval_(std::move(eval)) {}
  bool moved_to(int x, int y);

 private:
  EvalScript eval_;
  std::optional<std::pair<int, int>> last_;
};

}  // namespace orvane::domain::export_files
