// The start-up error box, or standard error when no window system is there.
#include "platform/startup_error.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace orvane::platform {
namespace {
std::mutex g_mutex;
ErrorPresenter g_presenter;
}  // namespace

void set_error_presenter(ErrorPresenter presenter) {
  std::lock_guard lock(g_mutex);
  g_presenter = std::move(presenter);
}

void show_startup_error(std::string_view text, std::string_view title) {
  ErrorPresenter presenter;
  {
    std::lock_guard lock(g_mutex);
    presenter = g_presenter;
  }
  if (presenter) {
    presenter(title, text);
    return;
  }
  std::string line = std::string(title) + ": " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace orvane::platform
