#pragma once
// The libraries whose synchronisation the watcher holds (a root that cannot be
// read, or a change that would remove most of the library): published by the
// watcher after each turn so that status readers on other threads can say so
// instead of claiming the library is being kept up to date.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::infra::watch {

// The reason published while syncing waits for free space on a full disk.
inline constexpr std::string_view kDiskFullHoldReason =
    "the disk is full: syncing waits for free space and resumes by itself";
// The reason published while syncing waits for the data folder's disk.
inline constexpr std::string_view kStorageFailureHoldReason =
    "the data folder's disk cannot be read or written at the moment: syncing retries by itself";

class HeldLibraries {
 public:
  using Holds = std::map<std::uint32_t, std::string>;  // library id -> reason

  void publish(Holds holds) {
    std::lock_guard lock(mutex_);
    holds_ = std::move(holds);
  }
  Holds snapshot() const {
    std::lock_guard lock(mutex_);
    return holds_;
  }

 private:
  mutable std::mutex mutex_;
  Holds holds_;
};

}  // namespace orvane::infra::watch
