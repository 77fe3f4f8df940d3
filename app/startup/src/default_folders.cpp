// Empty default application folders.
#include "startup/default_folders.h"

#include <cstdlib>

#include "platform/data_paths.h"

namespace orvane::startup {
namespace fs = std::filesystem;

// Names the application's folder under the user's configuration directory and removes a given
// folder if it is empty. XDG_CONFIG_HOME wins over HOME, and a variable set to nothing counts as
// unset.
std::optional<fs::path> roaming_app_folder() {
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c)
    return fs::path(c) / platform::kAppIdentifier;
  if (const char* h = std::getenv("HOME"); h && *h)
    return fs::path(h) / ".config" / platform::kAppIdentifier;
  return std::nullopt;
}

void remove_if_empty_folder(const std::optional<fs::path>& dir) {
  if (!dir) return;
  std::error_code ec;
  // symlink_status does not follow links, so a link to an empty folder stays.
  if (fs::is_directory(fs::symlink_status(*dir, ec)) && fs::is_empty(*dir, ec) && !ec)
    fs::remove(*dir, ec);
}

}  // namespace orvane::startup
