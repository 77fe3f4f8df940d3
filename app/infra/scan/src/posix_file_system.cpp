// The real file system through POSIX calls: lstat/stat and readdir.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "scan/file_system.h"

namespace orvane::infra::scan {
namespace {

NodeKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return NodeKind::Directory;
  if (S_ISREG(mode)) return NodeKind::File;
  if (S_ISLNK(mode)) return NodeKind::Symlink;
  return NodeKind::Other;
}

NodeKind kind_of_dtype(unsigned char type) {
  switch (type) {
    case DT_DIR: return NodeKind::Directory;
    case DT_REG: return NodeKind::File;
    case DT_LNK: return NodeKind::Symlink;
    case DT_UNKNOWN: return NodeKind::Unknown;
    default: return NodeKind::Other;
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  Result<NodeInfo, std::string> stat(const std::filesystem::path& path,
                                     bool follow) const override {
    struct ::stat st {};
    int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return unexpected(std::string(std::strerror(errno)));
    NodeInfo info;
    info.kind = kind_of_mode(st.st_mode);
    info.dev = static_cast<std::uint64_t>(st.st_dev);
    info.ino = static_cast<std::uint64_t>(st.st_ino);
    info.size_bytes = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.mtime_secs = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return info;
  }

  Result<std::vector<DirItem>, std::string> list(const std::filesystem::path& dir) const override {
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
    if (!handle) return unexpected(std::string(std::strerror(errno)));
    std::vector<DirItem> items;
    for (;;) {
      errno = 0;
      const dirent* ent = ::readdir(handle.get());
      if (!ent) {
        if (errno != 0) return unexpected(std::string(std::strerror(errno)));
        break;
      }
      if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
      items.push_back({ent->d_name, kind_of_dtype(ent->d_type)});
    }
    return items;
  }
};

}  // namespace

const FileSystem& real_file_system() {
  static const PosixFileSystem fs;
  return fs;
}

}  // namespace orvane::infra::scan
