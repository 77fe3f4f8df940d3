#pragma once
// The few file-system questions scanning asks, behind an interface so tests can
// make a folder unreadable or a file vanish on cue. The real answers come from
// one POSIX file (posix_file_system.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::infra::scan {

enum class NodeKind { Directory, File, Symlink, Other, Unknown };

struct NodeInfo {
  NodeKind kind = NodeKind::Other;
  std::uint64_t dev = 0;  // the file system the node lives on
  std::uint64_t ino = 0;
  std::uint64_t size_bytes = 0;
  std::int64_t mtime_secs = 0;  // may be negative for times before 1970
};

// What tells a folder from another made later at its place that was given
// the freed inode number back (a folder deleted and made again): its birth
// time where the file system keeps one, else its inode's generation number,
// which such file systems change whenever they give an inode number out anew.
struct FolderMark {
  enum class Kind : std::uint8_t { Birth, Generation };
  Kind kind = Kind::Birth;
  std::int64_t value = 0;  // Birth: nanoseconds since 1970
  bool operator==(const FolderMark&) const = default;
};

// A folder's identity: its device and inode, and its mark where one is kept.
struct FolderIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::optional<FolderMark> mark;
};

struct DirItem {
  std::string name;  // raw bytes as the file system holds them
  NodeKind kind = NodeKind::Unknown;  // Unknown when the listing cannot tell
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // `follow` follows a symbolic link at `path` itself. Error: the system's reason.
  virtual Result<NodeInfo, std::string> stat(const std::filesystem::path& path,
                                             bool follow) const = 0;
  // The entries of one folder in the order the file system returns them,
  // without "." and "..".
  virtual Result<std::vector<DirItem>, std::string> list(
      const std::filesystem::path& dir) const = 0;
  // The identity of the folder at `path`, its link followed. Without a mark
  // where the file system keeps none. Error: the system's reason.
  virtual Result<FolderIdentity, std::string> identity(const std::filesystem::path& path) const;
};

// The machine's own file system. Any thread.
const FileSystem& real_file_system();

}  // namespace orvane::infra::scan
