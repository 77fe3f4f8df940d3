#pragma once
// The few file-system questions scanning asks, behind an interface so tests can
// make a folder unreadable or a file vanish on cue. The real answers come from
// one POSIX file (posix_file_system.cpp).
#include <cstdint>
#include <filesystem>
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
};

// The machine's own file system. Any thread.
const FileSystem& real_file_system();

}  // namespace orvane::infra::scan
