// The desktop services of the running system, through the platform layers.
#include "commands_settings/desktop.h"
#include "platform/file_manager.h"
#include "platform/ui_languages.h"

namespace orvane::commands::settings {
namespace {

// Forwards each call to the platform layer and keeps no state except the file chooser. Commands
// reach it through desktop_of, so another Desktop can be registered in its place.
class SystemDesktop final : public Desktop {
 public:
  platform::ColorScheme color_scheme() override { return platform::system_color_scheme(); }
  std::vector<std::string> ui_languages() override { return platform::preferred_ui_languages(); }
  Result<void, std::string> reveal(const std::filesystem::path& path) override {
    return platform::reveal_in_file_manager(path);
  }
  Result<void, std::string> open_folder(const std::filesystem::path& folder) override {
    return platform::open_folder_in_file_manager(folder);
  }
  // The result says whether the colour was applied or the window manager draws the bar;
  // paint_or_note logs the latter and does not treat it as a failure.
  platform::TitleBarPaint paint_title_bar(std::string_view label, std::uint32_t rgb) override {
    return platform::paint_title_bar(label, rgb);
  }
  std::optional<std::vector<std::filesystem::path>> pick(const platform::PickRequest& request) override {
    return picker_->pick(request);
  }

 private:
  // Created together with the desktop and reused for every pick.
  std::shared_ptr<platform::FilePicker> picker_ = platform::make_gtk_file_picker();
};

}  // namespace

// Each call makes a separate desktop with its own chooser; sharing one is left to the callers,
// through the registry or the static in desktop_of.
std::shared_ptr<Desktop> make_system_desktop() { return std::make_shared<SystemDesktop>(); }

}  // namespace orvane::commands::settings
