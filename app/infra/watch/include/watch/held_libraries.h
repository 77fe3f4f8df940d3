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

// The reason published while syncing waits for a damaged catalogue to be put back.
inline constexpr std::string_view kCatalogueDamagedHoldReason =
    "the library's catalogue is damaged: syncing waits until it is put back (from a backup of the data folder) and "
    "resumes by itself; real-time updates stay on";

// The reason published while syncing waits for another damaged file of the
// data folder (core.db) to be put back: the file named, as a user would restore it.
inline std::string data_file_damaged_hold_reason(std::string_view file) {
  return std::string(file) + " in Orvane's data folder is damaged: syncing waits until it is put back (from a backup of the "
                             "data folder) and resumes by itself; real-time updates stay on";
}

// What a library's syncing waits for, so that a face can say it in its own words.
enum class HoldKind {
  DiskFull,  // free space on the data folder's disk
  Storage,   // the data folder's disk to answer again
  Catalogue, // the library's damaged catalogue to be put back
  DataFile,  // another damaged file of the data folder (core.db) to be put back
  Removal,   // the user's word that most of the library's files really are gone
  Folder,    // the library's folder to be readable again
};

// How much of a library a held removal would take.
struct RemovalShare {
  std::uint32_t missing = 0;  // rows whose files are no longer found
  std::uint32_t rows = 0;     // rows the library has
  bool operator==(const RemovalShare&) const = default;
};

struct Hold {
  HoldKind kind = HoldKind::Folder;
  std::string reason;    // the watcher's own text
  RemovalShare removal;  // Removal only
  std::string file = {};  // DataFile only: its name in the data folder ("core.db")
  bool operator==(const Hold&) const = default;
};

class HeldLibraries {
 public:
  using Holds = std::map<std::uint32_t, std::string>;  // library id -> reason
  using Details = std::map<std::uint32_t, Hold>;

  void publish(Details holds) {
    std::lock_guard lock(mutex_);
    holds_ = std::move(holds);
  }
  Details details() const {
    std::lock_guard lock(mutex_);
    return holds_;
  }

 private:
  mutable std::mutex mutex_;
  Details holds_;
};

}  // namespace orvane::infra::watch
