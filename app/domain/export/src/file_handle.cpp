// Closing a descriptor once.
#include "domain_export/file_handle.h"

#include <unistd.h>

#include <cerrno>

namespace orvane::domain::export_files {

int FileHandle::reset() {
  if (fd_ < 0) return 0;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace orvane::domain::export_files
