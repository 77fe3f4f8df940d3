#pragma once
// The single-instance lock: an exclusive flock on `instance.lock` in a data
// folder, held for the life of the process. The file is opened close-on-exec,
// so programs this process starts never inherit the lock; the system frees it
// when the holder ends.
#include <filesystem>
#include <string>

namespace orvane::platform {

inline constexpr std::string_view kInstanceLockName = "instance.lock";

// An open instance.lock whose lock this process owns; closing it frees the lock.
class LockHandle {
 public:
  LockHandle() = default;
  explicit LockHandle(int fd) : fd_(fd) {}
  LockHandle(LockHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LockHandle& operator=(LockHandle&& other) noexcept;
  ~LockHandle();
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class LockProbeKind { Taken, HeldElsewhere, Error };
struct LockProbe {
  LockProbeKind kind = LockProbeKind::Error;
  LockHandle handle;  // Taken only
  std::string error;  // Error only
};

// Creates the folder, opens instance.lock (never truncated) and asks for the
// lock without waiting.
LockProbe try_lock_instance(const std::filesystem::path& folder);

// The process-wide slot: filled at most once, never emptied. A second handle
// offered is closed. Thread-safe.
void keep_instance_lock(LockHandle handle);
bool instance_lock_kept();

// Slot already filled: Taken. Otherwise probes; taken: kept, Taken; held
// elsewhere: HeldElsewhere; a lock that cannot be taken (instance.lock is a
// folder, the data folder is read-only): Error with the reason in `error`. The
// caller must treat an error as held: running beside an instance that holds
// it would have two processes write one catalogue.
LockProbeKind acquire_instance_lock(const std::filesystem::path& folder, std::string& error);

}  // namespace orvane::platform
