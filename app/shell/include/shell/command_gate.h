#pragma once
// Which window may call which command. The splash page may call only what it
// needs to show the start-up; the help page calls nothing; the main window
// calls every command. Calls are taken only from the program's own pages.
#include <string_view>

namespace orvane::shell {

// The origin every page of the program is served from.
inline constexpr std::string_view kAppOrigin = "orvane://app";

bool command_allowed(std::string_view window_label, std::string_view command);

// True for an address on the program's own origin (never a look-alike such as
// orvane://app.example or orvane://application).
bool is_app_origin(std::string_view uri);

}  // namespace orvane::shell
