#pragma once
// Dragging files out of a window to other programs: a system drag begun from
// the last button press on the window's page, offering "text/uri-list" and
// "text/plain". The callbacks run on the window thread; they must not block
// for long (serve may wait, with a bound, for a file still being written).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::shell {

// Premultiplied B, G, R, A rows from the top; the pointer sits at the offset.
struct DragIcon {
  int width = 0;
  int height = 0;
  int offset_x = 0;
  int offset_y = 0;
  std::vector<std::uint8_t> bgra;
};

struct DragOutEnd {
  enum class Result { Dropped, NotTaken, Cancelled };
  Result result = Result::Cancelled;
  bool over_own_window = false;  // the drop target was one of the program's windows
  int x = 0;                     // the pointer, in screen pixels, at the end
  int y = 0;
};

struct DragOut {
  // The files for a drop target that asks; `own_window`: the target is one of
  // the program's windows.
  std::function<std::vector<std::string>(bool own_window)> serve;
  // Every 16 ms while the drag lasts, with the pointer's screen position; may
  // give a new picture of the icon's size.
  std::function<std::optional<std::vector<std::uint8_t>>(int x, int y)> tick;
  std::optional<DragIcon> icon;
  // Exactly once: after the drag, or at once when it cannot begin.
  std::function<void(const DragOutEnd&)> ended;
};

}  // namespace orvane::shell
