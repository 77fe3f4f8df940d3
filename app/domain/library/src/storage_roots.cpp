// Storage roots from the mount table.
#include "domain_library/storage_roots.h"

#include <fstream>
#include <sstream>

#include "domain_library/path_containment.h"

namespace orvane::domain::library {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape_octal(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Needs the backslash and three octal digits within the field; otherwise the backslash is
    // copied as it stands. In SFX\040Stick the digits 040 are 32 in decimal, a space.
    if (field[i] == '\\' && i + 4 <= field.size() &&
        field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
      out.push_back(static_cast<char>(std::stoi(std::string(field.substr(i + 1, 3)), nullptr, 8)));
      // Skips the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

// Takes the fifth field of each mountinfo line, which is the mount point. Lines with fewer fields
// add nothing.
std::vector<std::string> parse_mount_points(std::string_view mountinfo) {
  std::vector<std::string> out;
  std::istringstream lines{std::string(mountinfo)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field;
    for (int n = 0; n < 5 && fields >> field; ++n) {
      // Unescaped only after the line has been split, since a decoded space would cut the mount
      // point in two.
      if (n == 4) out.push_back(unescape_octal(field));
    }
  }
  return out;
}

// Without a readable mount table the list is empty. Storage roots are then unknown and
// is_other_storage answers false.
std::vector<std::string> read_mount_points() {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return parse_mount_points(text.str());
}

// Picks the deepest mount point that is the path itself or a folder above it. For /media/ann/SFX
// Stick/lib both / and /media/ann/SFX Stick match, and the second wins.
std::optional<std::string> storage_root_of(const std::filesystem::path& path,
                                           const std::vector<std::string>& mount_points) {
  // Links are resolved where possible, so a link on one disk to a folder on another counts for the
  // disk that holds the folder.
  const auto parts = path_components(canonical_or_normal(path).string());
  std::optional<std::string> best;
  std::size_t best_depth = 0;
  for (const auto& mount : mount_points) {
    const auto mount_parts = path_components(mount);
    const Overlap overlap = compare_folders(parts, mount_parts);
    if (overlap != Overlap::Same && overlap != Overlap::Inside) continue;
    // Of two mount points equally deep, the first in the list stays.
    if (!best || mount_parts.size() > best_depth) {
      best = mount;
      best_depth = mount_parts.size();
    }
  }
  return best;
}

// Falls back from the storage root to the parent folder, and to the folder itself when it has no
// parent.
std::filesystem::path portable_search_start(const std::filesystem::path& portable_root,
                                            const std::vector<std::string>& mount_points) {
  if (auto storage = storage_root_of(portable_root, mount_points)) return *storage;
  if (portable_root.has_parent_path()) return portable_root.parent_path();
  return portable_root;
}

bool is_other_storage(const std::filesystem::path& portable_root, const std::filesystem::path& path,
                      const std::vector<std::string>& mount_points) {
  auto a = storage_root_of(portable_root, mount_points);
  auto b = storage_root_of(path, mount_points);
  // Both roots must be known; an unknown one doesn't count as a different storage.
  return a && b && *a != *b;
}

bool is_outside_portable_storage(const std::optional<std::filesystem::path>& portable_root,
                                 const std::filesystem::path& path,
                                 const std::vector<std::string>& mount_points) {
  if (!portable_root) return false;
  return is_other_storage(*portable_root, path, mount_points);
}

// Gives the path relative to its storage, with / for the storage root itself: /media/ann/SFX
// Stick/lib/rain becomes lib/rain.
std::string path_wire_form(const std::filesystem::path& path, const std::vector<std::string>& mount_points) {
  auto parts = path_components(path.string());
  if (auto storage = storage_root_of(path, mount_points)) {
    const auto root = path_components(*storage);
    // The storage was found from the resolved path, but these parts come from the path as given,
    // so a link may lie outside it and then keeps all its parts. The size test keeps the erase
    // within the list.
    if (compare_folders(parts, root) != Overlap::Apart && parts.size() >= root.size()) {
      parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root.size()));
    }
  }
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Builds the way from base to target by climbing out of what they don't share. From /data/a/x to
// /data/a/y/z the result is ../y/z, and equal paths give a dot.
std::optional<std::string> relative_root_path(const std::filesystem::path& base, const std::filesystem::path& target,
                                              const std::vector<std::string>& mount_points) {
  // Two unknown storages compare equal, so a relative path is still built when there is no mount
  // table.
  if (storage_root_of(base, mount_points) != storage_root_of(target, mount_points)) return std::nullopt;
  const auto from = path_components(base.string());
  const auto to = path_components(target.string());
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : "/") + part; };
  for (std::size_t i = common; i < from.size(); ++i) add("..");
  for (std::size_t i = common; i < to.size(); ++i) add(to[i]);
  return out.empty() ? "." : out;
}

}  // namespace orvane::domain::library
