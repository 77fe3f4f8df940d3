#pragma once
// The desktop services the settings and window commands use, behind one
// interface so tests can script them: the colour scheme, the preferred
// languages, the file manager, the title bar and the file choosers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/desktop_theme.h"
#include "platform/file_picker.h"
#include "platform/window_chrome.h"

namespace orvane::commands::settings {

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual platform::ColorScheme color_scheme() = 0;
  // Most preferred first, as language tags ("ja-JP", "zh-TW").
  virtual std::vector<std::string> ui_languages() = 0;
  // The error is the system's reason.
  virtual Result<void, std::string> reveal(const std::filesystem::path& path) = 0;
  virtual Result<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
  virtual platform::TitleBarPaint paint_title_bar(std::string_view label, std::uint32_t rgb) = 0;
  // Waits for the user; none when cancelled. May throw on an unexpected failure.
  virtual std::optional<std::vector<std::filesystem::path>> pick(const platform::PickRequest& request) = 0;
};

// The services of the running desktop (the platform layers).
std::shared_ptr<Desktop> make_system_desktop();

}  // namespace orvane::commands::settings
