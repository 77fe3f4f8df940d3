// Folder removal through openat/unlinkat, never following links.
#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::platform {
namespace fs = std::filesystem;
namespace {

// Deletes folder trees, moves entries out of the way and lists folders, with failures returned as
// text that names the path. remove_tree sorts the path by kind, unlinks anything that is not a
// folder, and hands an open folder to empty_folder, which works depth first relative to open
// descriptors. Links are judged and removed as links, so what they point to stays. The folder
// itself goes last, once it is empty.
std::string err_text(const std::string& where, int err) {
  return where + ": " + std::strerror(err);
}

// Empties the folder open as `dir_fd` (which this call closes) and returns the
// first failure while going on with the rest.
Result<void, std::string> empty_folder(int dir_fd, const std::string& shown) {
  // On success the stream owns dir_fd and closedir closes it; when fdopendir fails the descriptor
  // is still ours to close.
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    int err = errno;
    ::close(dir_fd);
    return unexpected(err_text(shown, err));
  }
  Result<void, std::string> first;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child_shown = shown + "/" + name;
    struct stat st;
    // Looked up relative to the open folder, so renaming a parent meanwhile does not lead the walk
    // elsewhere.
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // `first` is true while nothing has failed, so this test keeps the earliest reason and lets
      // later ones pass.
      if (first) first = unexpected(err_text(child_shown, errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // The entry may have changed since fstatat: O_NOFOLLOW and O_DIRECTORY make the open fail if
      // it is now a link or a file.
      int child = ::openat(::dirfd(dir), name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (first) first = unexpected(err_text(child_shown, errno));
        continue;
      }
      auto emptied = empty_folder(child, child_shown);
      if (!emptied && first) first = emptied;
      // Tried even when emptying failed. The error for a folder that still has entries then does
      // not replace the deeper reason already in `first`.
      if (::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0 && first)
        first = unexpected(err_text(child_shown, errno));
    } else if (::unlinkat(::dirfd(dir), name.c_str(), 0) != 0 && first) {
      first = unexpected(err_text(child_shown, errno));
    }
  }
  ::closedir(dir);
  return first;
}

}  // namespace

EntryKind entry_kind(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

Result<void, std::string> remove_tree(const fs::path& path) {
  switch (entry_kind(path)) {
    case EntryKind::Missing:
      return {};
    case EntryKind::Folder:
      break;
    default:
      // An entry that vanished after entry_kind looked is as good as removed, so ENOENT counts as
      // success.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(err_text(path, errno));
      return {};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unexpected(err_text(path, errno));
  auto emptied = empty_folder(fd, path.string());
  if (!emptied) return emptied;
  if (::rmdir(path.c_str()) != 0) return unexpected(err_text(path, errno));
  return {};
}

Result<fs::path, std::string> move_aside(const fs::path& path, const fs::path& aside_dir) {
  std::error_code ec;
  fs::create_directories(aside_dir, ec);
  if (ec) return unexpected(aside_dir.string() + ": " + ec.message());
  std::string name = path.filename().string();
  fs::path target = aside_dir / name;
  // With "log" taken the next tries are "log-2", "log-3" and so on up to "log-10000"; if that is
  // taken too, n is 10001 and the search gives up.
  for (int n = 2; entry_kind(target) != EntryKind::Missing; ++n) {
    if (n > 10000) return unexpected(target.string() + ": no free name");
    target = aside_dir / (name + "-" + std::to_string(n));
  }
  // rename works within one file system; across two it fails and the entry stays where it was.
  if (::rename(path.c_str(), target.c_str()) != 0) return unexpected(err_text(path, errno));
  return target;
}

Result<FolderListing, std::string> list_folder(const fs::path& folder) {
  // A stream that keeps failing (a dying network share) ends the listing
  // rather than spinning on it.
  constexpr int kFailuresInARow = 16;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return unexpected(err_text(folder.string(), errno));
  FolderListing out;
  int failures = 0;
  while (failures < kFailuresInARow) {
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it must
    // be zero before the call.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      if (errno == 0) break;
      out.unreadable.push_back(err_text(folder.string(), errno));
      ++failures;
      continue;
    }
    // One good read starts the count afresh, so scattered failures do not end the listing; each is
    // still noted in `unreadable`.
    failures = 0;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.entries.push_back(folder / name);
  }
  ::closedir(dir);
  return out;
}

}  // namespace orvane::platform
