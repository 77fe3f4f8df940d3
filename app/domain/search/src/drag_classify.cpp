/*
 * Tells whether at least one of the given paths is a folder while saving file system calls. Paths
 * are grouped by parent; a crowded parent is listed once, and what that leaves unanswered is asked
 * path by path. Answers meet in a map keyed by normalized path, so both passes and repeated paths
 * share them.
 */
#include "domain_search/drag_classify.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "domain_search/path_key.h"

namespace orvane::domain::search {
namespace {

// Folders holding more than this many of the given paths are listed once.
constexpr std::size_t kListingThreshold = 7;

class RealDragFileSystem final : public DragFileSystem {
 public:
  std::optional<std::vector<Entry>> list(const std::string& folder) override {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<Entry> out;
    // An error partway ends the listing with the entries read so far; paths it missed are asked
    // one by one in drag_classify_paths.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code status_ec;
      auto status = it->symlink_status(status_ec);
      if (status_ec) continue;
      out.push_back({it->path().filename().string(), std::filesystem::is_directory(status)});
    }
    return out;
  }
  std::optional<bool> is_folder_following_links(const std::string& path) override {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    return std::filesystem::is_directory(status);
  }
};

// Parents compare by component: "/a//b/" and "/a/b" are one folder.
std::string parent_group_key(const std::string& parent) {
  return normalize_path_separators(parent);
}

std::string join(const std::string& parent, const std::string& name) {
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

}  // namespace

DragFileSystem& real_drag_file_system() {
  static RealDragFileSystem fs;
  return fs;
}

bool drag_classify_paths(const std::vector<std::string>& paths, DragFileSystem& fs) {
  struct Group {
    std::string parent_text;  // the first path's parent, as written
    std::vector<const std::string*> paths;
  };
  std::unordered_map<std::string, Group> groups;
  for (const std::string& path : paths) {
    std::string parent = parent_of(path);
    Group& group = groups[parent.empty() ? std::string() : parent_group_key(parent)];
    if (group.paths.empty()) group.parent_text = parent;
    group.paths.push_back(&path);
  }

  std::unordered_map<std::string, bool> known;
  for (const auto& [key, group] : groups) {
    // With the threshold at 7, 8 paths in one folder cost one listing, while 7 are asked singly.
    // Paths without a parent are never listed.
    if (group.parent_text.empty() || group.paths.size() <= kListingThreshold) continue;
    std::unordered_set<std::string> wanted;
    for (const std::string* path : group.paths) wanted.insert(normalize_path_separators(*path));
    auto entries = fs.list(group.parent_text);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      std::string entry_key = normalize_path_separators(join(group.parent_text, entry.name));
      // Only requested paths are recorded; an unrelated folder beside them would otherwise make
      // the final answer true.
      if (wanted.count(entry_key) != 0) known[entry_key] = entry.is_folder;
    }
  }

  for (const std::string& path : paths) {
    std::string key = normalize_path_separators(path);
    if (known.count(key) != 0) continue;
    // A path with no answer stays out of known and so counts as no folder; empty input gives
    // false.
    if (auto folder = fs.is_folder_following_links(path)) known[key] = *folder;
  }

  for (const auto& [key, is_folder] : known) {
    if (is_folder) return true;
  }
  return false;
}

}  // namespace orvane::domain::search
