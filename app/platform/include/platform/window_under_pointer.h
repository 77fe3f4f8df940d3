#pragma once
// Which program's window lies under the pointer, for the drag-out: on X11 the
// process from `_NET_WM_PID` and the window classes (`WM_CLASS`) from the
// window under the pointer up to its top-level window. Elsewhere (Wayland)
// nothing is known. Window thread only (it uses the program's display).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

struct WindowUnderPointer {
  std::optional<std::uint32_t> pid;  // none when unknown
  bool own = false;                  // a window of this process
  std::vector<std::string> classes;  // innermost first, at most 8
  bool buttons_down = false;         // a mouse button is held
};

WindowUnderPointer window_under_pointer();

}  // namespace orvane::platform
