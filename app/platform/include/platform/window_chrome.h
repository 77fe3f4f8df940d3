#pragma once
// What the program can change of a window's frame on this desktop.
#include <cstdint>
#include <string_view>

namespace orvane::platform {

enum class TitleBarPaint { Painted, DrawnByWindowManager, NoWindow };

// Colours the title bar of the window named `label` (0xRRGGBB) when the
// window draws its own (a GTK header bar); where the window manager draws it
// there is nothing to colour. Any thread; waits briefly for the window thread.
TitleBarPaint paint_title_bar(std::string_view label, std::uint32_t rgb);

}  // namespace orvane::platform
