#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace orvane::platform {
namespace {

std::atomic<bool> g_closed[3];

}  // namespace

void hold_closed_standard_streams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    g_closed[fd] = true;
    // The lowest free number: this one, the ones below it being open now.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null > fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool standard_stream_was_closed(int fd) { return fd >= 0 && fd < 3 && g_closed[fd]; }

}  // namespace orvane::platform
