// Limits of the library-root search.
#include "cli/root_search.h"

#include <sys/stat.h>

namespace orvane::cli {

// Chooses where a library-root search starts and its limits. With a portable base, the start is
// found by climbing from it while each parent has the same device number; otherwise it is the
// given folder. A path that cannot be read is returned unchanged.
std::filesystem::path volume_root(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return path;
  std::filesystem::path at = path;
  while (at.has_parent_path() && at.parent_path() != at) {
    struct stat up;
    if (::stat(at.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    at = at.parent_path();
  }
  return at;
}

RootSearchOptions root_search_options(std::filesystem::path search_folder,
                                      const std::optional<std::filesystem::path>& portable_base) {
  if (portable_base) return {volume_root(*portable_base), std::nullopt, 200000, 1000, false};
  return {std::move(search_folder), 6, 50000, 1000, true};
}

}  // namespace orvane::cli
