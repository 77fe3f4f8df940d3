#pragma once
// Does a list of dragged paths name at least one folder? Many files of one
// folder cost one listing instead of one status read each.
#include <optional>
#include <string>
#include <vector>

namespace orvane::domain::search {

// What the classification reads of the file system.
class DragFileSystem {
 public:
  struct Entry {
    std::string name;
    bool is_folder = false;  // a folder itself, not a link to one
  };
  virtual ~DragFileSystem() = default;
  // The entries of a folder (no "." or ".."); nothing when it cannot be listed.
  // Entries that cannot be read are left out.
  virtual std::optional<std::vector<Entry>> list(const std::string& folder) = 0;
  // Whether the path is a folder, following links; nothing when unreadable.
  virtual std::optional<bool> is_folder_following_links(const std::string& path) = 0;
};

// The real file system.
DragFileSystem& real_drag_file_system();

// Never fails: file-system errors leave a path unclassified. Blocking.
bool drag_classify_paths(const std::vector<std::string>& paths, DragFileSystem& fs);

}  // namespace orvane::domain::search
