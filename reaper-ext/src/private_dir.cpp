/*
 * Makes a folder and then checks the folder that is really there, so one that existed before has
 * to pass the same tests as a new one. Both public folder functions go through make_private, which
 * fills exactly one of the result's two strings.
 */
#include "private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/private_runtime_folder.h"

namespace orvane::reaper {
namespace {

DirResult make_private(const std::string& path) {
  // EEXIST is not a failure here: the checks below decide whether the existing folder is
  // acceptable.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {{}, os_error_text(errno)};
  // O_NOFOLLOW with O_DIRECTORY: a link in the folder's place is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {{}, os_error_text(errno)};
  // The checks read the opened descriptor, not the path, so they describe the very folder that
  // open accepted.
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  // Kept before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return {{}, os_error_text(err)};
  if (st.st_uid != ::geteuid()) return {{}, "the folder " + path + " belongs to another user"};
  // Any group or other bit refuses the folder: 0750 & 077 is 050, while 0700 & 077 is 0.
  if ((st.st_mode & 077) != 0) return {{}, "the folder " + path + " is open to other users"};
  return {path, {}};
}

}  // namespace

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string private_runtime_path() { return private_runtime_folder(); }

DirResult private_runtime_dir() { return make_private(private_runtime_path()); }

DirResult private_subdir(const std::string& parent, const std::string& name) {
  return make_private(parent + "/" + name);
}

}  // namespace orvane::reaper
