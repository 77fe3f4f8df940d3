#pragma once
// The start-up error box. The window shell installs a presenter that shows a
// modal message box; without one (headless) the text goes to standard error.
#include <functional>
#include <string>
#include <string_view>

namespace orvane::platform {

inline constexpr std::string_view kStartupErrorTitle = "Orvane を起動できません";

using ErrorPresenter = std::function<void(std::string_view title, std::string_view text)>;

// Replaces the presenter; an empty one restores the standard-error default.
void set_error_presenter(ErrorPresenter presenter);

// Shows `text` under the start-up error title (or `title`, the same in the
// user's language) and returns when it was dismissed.
void show_startup_error(std::string_view text, std::string_view title = kStartupErrorTitle);

}  // namespace orvane::platform
