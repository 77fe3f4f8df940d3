// Publishing without replacing. Both paths end with the folder fsynced so the
// new name survives a crash.
#include "domain_export/publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "domain_export/file_handle.h"

namespace orvane::domain::export_files {
namespace {

PublishError io(int err) { return PublishError{PublishErrorKind::Io, std::error_code(err, std::generic_category())}; }
PublishError exists() {
  return PublishError{PublishErrorKind::Exists, std::error_code(EEXIST, std::generic_category())};
}

// Takes the published file and syncs the folder holding it. A bare file name has an empty parent,
// which stands for the current directory.
void sync_folder(const std::filesystem::path& file) {
  const auto parent = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  FileHandle dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.is_open()) (void)::fsync(dir.get());
}

// Copies until end of input. On false, errno holds the reason, and the caller depends on that.
bool copy_all(int from, int to) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t r = ::read(from, buf.data(), buf.size());
    if (r < 0) {
      // A signal may interrupt the call before any data moved; that is a retry, not a failure.
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    ssize_t done = 0;
    while (done < r) {
      const ssize_t w = ::write(to, buf.data() + done, static_cast<std::size_t>(r - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A write that accepts nothing would loop forever and leaves errno unset, so it is turned
      // into a disk-full error.
      if (w == 0) {
        errno = ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

// Fallback for file systems without a non-replacing rename. Unlike a rename, the final name is
// visible while the content is still being copied, so each failure after its creation removes it.
// The temporary is deleted after the copy has been synced and closed.
Result<void, PublishError> publish_by_exclusive_copy(const std::filesystem::path& temporary,
                                                     const std::filesystem::path& final_path) {
  FileHandle src(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
  if (!src.is_open()) return unexpected(io(errno));
  // O_EXCL makes creating the file and claiming the name one step. EEXIST is reported apart from
  // other errors because callers try the next number on it.
  FileHandle dst(::open(final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!dst.is_open()) return unexpected(errno == EEXIST ? exists() : io(errno));
  if (!copy_all(src.get(), dst.get()) || ::fsync(dst.get()) != 0) {
    // Kept before the cleanup, since closing and unlinking may overwrite errno.
    const int err = errno;
    dst.reset();
    ::unlink(final_path.c_str());  // ours: created new above
    return unexpected(io(err));
  }
  // Some file systems report write errors at close, so the copy counts as complete only after
  // this.
  if (const int err = dst.reset(); err != 0) {
    ::unlink(final_path.c_str());
    return unexpected(io(err));
  }
  ::unlink(temporary.c_str());
  sync_folder(final_path);
  return {};
}

// RENAME_NOREPLACE makes the kernel refuse an existing target within the rename itself, which
// leaves no gap between a check and the move. On success the temporary's name is gone.
Result<void, PublishError> publish_without_replace(const std::filesystem::path& temporary,
                                                   const std::filesystem::path& final_path) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0) {
    sync_folder(final_path);
    return {};
  }
  const int err = errno;
  // Decided before the fallback: a taken name is a final answer and copying would not change it.
  if (err == EEXIST) return unexpected(exists());
  // File systems without the flag (some network and FUSE mounts) say so with
  // EINVAL or ENOSYS; they still honour O_EXCL.
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) return publish_by_exclusive_copy(temporary, final_path);
  return unexpected(io(err));
}

}  // namespace orvane::domain::export_files
