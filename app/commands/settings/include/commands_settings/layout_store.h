#pragma once
// The layout document's file, config.json in the local data folder. Saves go
// through one queue served by the thread "layout-writer": each save replaces
// the file through a temporary name and a rename, so a crash leaves the old or
// the new document, never a torn one; of saves waiting in the queue only the
// newest is written. Stopping the writer writes what is still queued first.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/named_thread.h"
#include "base/result.h"

namespace orvane::commands::settings {

class LayoutStore {
 public:
  // `file` resolves config.json's path, or gives the error text of the data folder.
  using FileResolver = std::function<Result<std::filesystem::path, std::string>()>;
  explicit LayoutStore(FileResolver file);
  ~LayoutStore();
  LayoutStore(const LayoutStore&) = delete;
  LayoutStore& operator=(const LayoutStore&) = delete;

  // Starts the writer; the caller keeps the thread and calls stop() before
  // joining it. Until started (or after stop) saves write directly.
  Result<NamedThread, ThreadStartError> start_writer();
  // Closes the queue; the writer writes what is queued, then ends.
  void stop();

  // The whole text as stored, JSON or not (the front-end judges what it can
  // restore), or none when the file cannot be found. Bytes that are not
  // UTF-8 are refused and moved aside to "config.json.corrupt-<seconds>"
  // first, so the defaults the front-end then starts from never overwrite
  // them. Errors: "config.json 読込失敗: " and the reason. Any thread; blocks
  // on disk I/O.
  Result<std::optional<std::string>, std::string> load();

  // Replaces the document with `payload` and waits until it (or a newer save
  // queued behind it) is on disk. Errors: the data folder's, or "config.json
  // 書込失敗: " and the reason; the old file then stays as it was. Any thread.
  Result<void, std::string> save(std::string payload);

  // How many saves have been asked for so far, each counted once it is in the
  // queue (or on its way to a direct write); a seam, tests wait on it.
  std::uint64_t saves_asked_for_tests() const { return saves_asked_.load(); }

 private:
  struct Job;
  Result<void, std::string> write_now(std::uint64_t ticket, const std::string& payload);
  void serve();

  FileResolver file_;
  std::atomic<std::uint64_t> last_ticket_{0};
  std::atomic<std::uint64_t> saves_asked_{0};
  std::mutex write_mutex_;
  std::uint64_t written_ticket_ = 0;  // under write_mutex_
  BoundedChannel<std::shared_ptr<Job>> queue_;
  bool writer_started_ = false;
  std::mutex state_mutex_;
};

}  // namespace orvane::commands::settings
