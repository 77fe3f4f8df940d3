#pragma once
// The desktop's light or dark preference, for pages drawn before the program's
// own settings are known. Any thread; never fails (unknown means dark).
#include <cstdint>
#include <optional>

namespace orvane::platform {

enum class ColorScheme { Light, Dark };

// The rule over the two sources, in order: the desktop portal's
// `org.freedesktop.appearance` `color-scheme` (1 dark, 2 light, 0 no
// preference), then GTK's prefer-dark setting, then dark.
ColorScheme color_scheme_from(std::optional<std::uint32_t> portal_color_scheme,
                              std::optional<bool> gtk_prefer_dark);

// The portal's value over the session bus (DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus); none when no bus or no portal answers within a short
// time. Blocks for at most that time.
std::optional<std::uint32_t> read_portal_color_scheme();

// GTK's gtk-application-prefer-dark-theme, read on the window thread; none
// when no display is open.
std::optional<bool> read_gtk_prefer_dark();

// Both sources through the rule above.
ColorScheme system_color_scheme();

}  // namespace orvane::platform
