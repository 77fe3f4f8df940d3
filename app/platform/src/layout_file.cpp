// Where the layout file lives and whether it was there at start.
#include "platform/layout_file.h"

#include "platform/data_paths.h"

namespace orvane::platform {

Result<std::filesystem::path, std::string> layout_file_in_effect() {
  auto root = data_root_in_effect();
  ORVANE_TRY(root);
  return *root / kLayoutFileName;
}

bool first_launch_now() {
  auto file = layout_file_in_effect();
  if (!file) return true;
  std::error_code ec;
  auto status = std::filesystem::status(*file, ec);
  return ec || !std::filesystem::exists(status);
}

}  // namespace orvane::platform
