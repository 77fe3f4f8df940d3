// The real file system through POSIX calls: lstat/stat, readdir, and statx
// or the inode's generation for a folder's mark.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "scan/file_system.h"

namespace orvane::infra::scan {
namespace {

// Answers what a path is, which folder it is and what a folder holds, returning failures as the
// system's error text. identity builds on stat and adds a mark from birth_mark or, failing that,
// generation_mark, because an inode number alone can be reused after a folder is deleted. Both
// mark helpers compare the inode with the one stat saw, so a folder swapped in between does not
// lend its mark. The single shared instance holds no state.
NodeKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return NodeKind::Directory;
  if (S_ISREG(mode)) return NodeKind::File;
  if (S_ISLNK(mode)) return NodeKind::Symlink;
  return NodeKind::Other;
}

// Unknown means the file system did not tell the kind in the listing, so it takes a stat to find
// out. Other is a known kind that is none of the three, such as a socket.
NodeKind kind_of_dtype(unsigned char type) {
  switch (type) {
    case DT_DIR: return NodeKind::Directory;
    case DT_REG: return NodeKind::File;
    case DT_LNK: return NodeKind::Symlink;
    case DT_UNKNOWN: return NodeKind::Unknown;
    default: return NodeKind::Other;
  }
}

// The birth time statx gives for the folder with inode `ino` at `path`.
std::optional<FolderMark> birth_mark(const std::filesystem::path& path, std::uint64_t ino) {
  struct ::statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) return std::nullopt;
  // statx can succeed without a birth time and says so in the mask; without this test the zeroed
  // field would pass for a real time.
  if (!(sx.stx_mask & STATX_BTIME) || sx.stx_ino != ino) return std::nullopt;
  const std::int64_t ns = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
  return FolderMark{FolderMark::Kind::Birth, ns};
}

// The generation number of the folder's inode, on file systems that keep no
// birth time but give it (ext2 and ext3 inodes of 128 bytes, among others).
std::optional<FolderMark> generation_mark(const std::filesystem::path& path, std::uint64_t ino) {
  // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
  // out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<FolderMark> mark;
  unsigned int generation = 0;
  struct ::stat st {};
  // fstat asks the same descriptor the generation was read from, so number and inode belong to one
  // folder even if the path changes.
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0 && ::fstat(fd, &st) == 0 &&
      static_cast<std::uint64_t>(st.st_ino) == ino) {
    mark = FolderMark{FolderMark::Kind::Generation, static_cast<std::int64_t>(generation)};
  }
  ::close(fd);
  return mark;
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
    // st_size is signed; a negative value becomes 0 instead of a huge unsigned size.
    info.size_bytes = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.mtime_secs = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return info;
  }

  Result<FolderIdentity, std::string> identity(const std::filesystem::path& path) const override {
    // Follows links, so a root reached through a symlink is identified by the folder it points to.
    auto info = stat(path, true);
    if (!info) return unexpected(std::move(info.error()));
    FolderIdentity id{info->dev, info->ino, birth_mark(path, info->ino)};
    // The mark may still be empty afterwards; the identity is then device and inode alone, not an
    // error.
    if (!id.mark) id.mark = generation_mark(path, info->ino);
    return id;
  }

  Result<std::vector<DirItem>, std::string> list(const std::filesystem::path& dir) const override {
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
    if (!handle) return unexpected(std::string(std::strerror(errno)));
    std::vector<DirItem> items;
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart, so
      // it is cleared before each call.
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

// Fallback for a file system that does not override it: device and inode without a mark.
Result<FolderIdentity, std::string> FileSystem::identity(const std::filesystem::path& path) const {
  auto info = stat(path, true);
  if (!info) return unexpected(std::move(info.error()));
  return FolderIdentity{info->dev, info->ino, std::nullopt};
}

const FileSystem& real_file_system() {
  static const PosixFileSystem fs;
  return fs;
}

}  // namespace orvane::infra::scan
