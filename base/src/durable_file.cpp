/*
 * Replaces files so that a reader of the path finds the old content or the new, not a mixture, and
 * narrows files and folders to their owner. A write goes to a temporary file beside the target, is
 * synced, and only then renamed over it; a failure before the rename leaves the target as it was.
 * The permission helpers only take bits away from what exists, and a chmod that fails is ignored.
 */
#include "base/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane {
namespace {

FileWriteError io_error(const std::filesystem::path& path, int err) {
  return FileWriteError{path, std::strerror(err)};
}

// write() may take fewer bytes than asked, so this goes on from where it stopped. On false, errno
// still holds the cause for the caller.
bool write_all(int fd, const std::byte* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void fsync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename already happened; a folder fsync is best effort
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes) {
  // The temporary file must share the target's folder because rename() cannot cross file systems.
  // A bare file name has an empty parent, hence ".".
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return unexpected(io_error(target, errno));

  // `err` is passed by value, so the caller's errno is read before close and unlink can overwrite
  // it.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return unexpected(io_error(target, err));
  };
  if (!write_all(fd, bytes.data(), bytes.size())) return fail(errno);
  // Synced before the rename, so that after a crash the target's name does not stand for content
  // that never reached the disk.
  if (::fsync(fd) != 0) return fail(errno);
  // mkostemp creates it 0600, which the file keeps.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return unexpected(io_error(target, err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    FileWriteError error = io_error(target, err);
    // Tells the caller that the content was written in full and only the replacing failed.
    error.replacing = true;
    return unexpected(std::move(error));
  }
  fsync_folder(folder);
  return {};
}

Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view text) {
  return write_file_atomically(
      target, std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

void make_owner_only(const std::filesystem::path& file) {
  struct stat st {};
  // Masking with 0700 drops group and other bits and adds none: 0644 becomes 0600, 0755 becomes
  // 0700.
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
    (void)::chmod(file.c_str(), st.st_mode & 0700);
}

namespace {

std::error_code make_missing_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
  const auto parent = folder.parent_path();
  // The root is its own parent, which ends the recursion.
  if (parent != folder) {
    if (auto e = make_missing_folders(parent)) return e;
  }
  // EEXIST is accepted because another process may have made the folder in between, or a trailing
  // slash made the parent step create it already.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::error_code create_owner_only_folders(const std::filesystem::path& folder) {
  if (auto e = make_missing_folders(folder)) return e;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
  // Needed since EEXIST above may also have meant a plain file.
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if ((st.st_mode & 077) != 0) (void)::chmod(folder.c_str(), st.st_mode & 0700);
  return {};
}

void make_tree_owner_only(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat, so a symbolic link given as the folder is left alone; links inside the tree are
  // likewise neither changed nor followed.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & 077) != 0) (void)::chmod(folder.c_str(), st.st_mode & 0700);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) != 0) continue;
    if ((S_ISDIR(entry.st_mode) || S_ISREG(entry.st_mode)) && (entry.st_mode & 077) != 0) {
      (void)::chmod(it->path().c_str(), entry.st_mode & 0700);
    }
  }
}

}  // namespace orvane
