// instance.lock through flock(2).
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/durable_file.h"
#include "platform/data_paths.h"

namespace orvane::platform {
namespace fs = std::filesystem;

// Keeps a second instance off the same data folder by holding an flock on a file inside it. An
// open descriptor is the lock: LockHandle owns it, moving passes it on, and closing it lets the
// lock go. try_lock_instance makes one attempt and reports the outcome, while
// acquire_instance_lock also parks a won handle in a process-wide slot, where the lock stays held
// after the call returns.
LockHandle& LockHandle::operator=(LockHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LockHandle::~LockHandle() {
  if (fd_ >= 0) ::close(fd_);
}

LockProbe try_lock_instance(const fs::path& folder) {
  LockProbe probe;
  // Made as the program makes its data folder: the user's alone.
  if (auto ec = create_owner_only_folders(folder)) {
    probe.error = ec.message();
    return probe;
  }
  fs::path file = folder / kInstanceLockName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    probe.error = std::strerror(errno);
    return probe;
  }
  // flock belongs to the open file description, so a second open is refused even within this
  // process. LOCK_NB reports that at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    probe.kind = LockProbeKind::Taken;
    probe.handle = LockHandle(fd);
    return probe;
  }
  int err = errno;
  ::close(fd);
  // This errno means that the lock is held; other failures are reported as errors with their text.
  if (err == EWOULDBLOCK) {
    probe.kind = LockProbeKind::HeldElsewhere;
  } else {
    probe.error = std::strerror(err);
  }
  return probe;
}

namespace {
std::mutex g_slot_mutex;
LockHandle g_slot;
}  // namespace

void keep_instance_lock(LockHandle handle) {
  std::lock_guard lock(g_slot_mutex);
  if (!g_slot.valid()) g_slot = std::move(handle);
  // else: `handle` closes here, as the slot is filled once.
}

bool instance_lock_kept() {
  std::lock_guard lock(g_slot_mutex);
  return g_slot.valid();
}

LockProbeKind acquire_instance_lock(const fs::path& folder, std::string& error) {
  // Without this check a second call would run into the process's own lock and answer
  // HeldElsewhere.
  if (instance_lock_kept()) return LockProbeKind::Taken;
  LockProbe probe = try_lock_instance(folder);
  if (probe.kind == LockProbeKind::Taken) keep_instance_lock(std::move(probe.handle));
  if (probe.kind == LockProbeKind::Error) error = probe.error;
  return probe.kind;
}

}  // namespace orvane::platform
