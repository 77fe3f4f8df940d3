// Canonical, component-wise comparison of folder paths.
#include "domain_library/path_containment.h"

#include <algorithm>
#include <system_error>

namespace orvane::domain::library {

// Splits at '/' and drops empty and "." parts, so "/a//b/./" gives a and b. A ".." is kept for the
// caller to fold.
std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

// canonical() fails when the path does not exist; then links stay unresolved and only the text is
// made absolute and normal.
std::filesystem::path canonical_or_normal(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (!ec) return canonical;
  auto absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

// Whole components are compared, so "/ab" is not inside "/a". An empty list, which is what "/"
// splits into, contains every non-empty one.
Overlap compare_folders(const std::vector<std::string>& folder, const std::vector<std::string>& root) {
  const std::size_t common = std::min(folder.size(), root.size());
  if (!std::equal(folder.begin(), folder.begin() + static_cast<std::ptrdiff_t>(common), root.begin())) {
    return Overlap::Apart;
  }
  if (folder.size() == root.size()) return Overlap::Same;
  return folder.size() > root.size() ? Overlap::Inside : Overlap::Contains;
}

}  // namespace orvane::domain::library
