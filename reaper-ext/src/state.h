#pragma once
// The extension's process-wide values: write-once facts recorded at load, the
// notes the status line shows, and what requests leave behind. Each locked
// value has a lock of its own; none is held while another is taken.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::reaper {

inline constexpr const char* kExtensionVersion = "0.7.4";

// A text published once per load: readers see it unset or complete.
class WriteOnceText {
 public:
  // False when a value was already set (first writer wins).
  bool set(std::string value);
  const std::string* get() const { return value_.load(std::memory_order_acquire); }
  // Unsets it for the next load. The old text is never freed: a reader on
  // another thread may still hold it.
  void clear() { value_.store(nullptr, std::memory_order_release); }

 private:
  std::atomic<const std::string*> value_{nullptr};
};

// A text behind a lock of its own.
class LockedText {
 public:
  void set(std::string value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    value_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

struct ExtensionState {
  std::atomic<bool> shutting_down{false};
  WriteOnceText missing_api_name;
  WriteOnceText reaper_version;
  WriteOnceText listening_pipe_name;
  std::atomic<bool> test_ops_enabled{false};
  LockedText api_missing_note;
  LockedText reaper_resource_dir;
  LockedText log_file_path;
  LockedText pipe_status_note;
  LockedText hello_cli_path;
  std::atomic<std::uint64_t> last_request_time{0};

  // A host may unload the extension and load it again in the same process:
  // each load starts from what a fresh process would see.
  void clear_for_load();
};
// Never freed: threads of the extension may outlive the host's unload.
ExtensionState& extension_state();

// "this REAPER is too old for the Orvane extension (missing {}); update REAPER".
std::string too_old_text(const std::string& missing);

}  // namespace orvane::reaper
