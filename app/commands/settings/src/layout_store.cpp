// The layout file: reads that keep bytes that are not text aside, and one
// queue of atomic writes.
#include "commands_settings/layout_store.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "base/durable_file.h"
#include "base/logging.h"
#include "base/unicode.h"
#include "messages.h"
#include "platform/data_paths.h"
#include "platform/small_files.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kQueueCapacity = 64;

// Moves `file` to a free "config.json.corrupt-<seconds>" beside it.
void set_aside(const fs::path& file) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  std::error_code ec;
  for (int n = 0; n < 100; ++n) {
    std::string name = file.filename().string() + ".corrupt-" + std::to_string(seconds);
    if (n > 0) name += "-" + std::to_string(n);
    fs::path target = file.parent_path() / name;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::rename(file, target, ec);
    if (ec) break;
    logging::record(logging::Level::Warn, text::kConfigLog, text::kLayoutSetAside,
                    {{"kept_as", platform::display_path(target)}});
    return;
  }
  logging::record(logging::Level::Error, text::kConfigLog, text::kLayoutSetAside,
                  {{"error", ec ? ec.message() : std::string("no free name")}});
}

}  // namespace

struct LayoutStore::Job {
  std::uint64_t ticket = 0;
  std::string payload;
  std::promise<Result<void, std::string>> done;
};

LayoutStore::LayoutStore(FileResolver file) : file_(std::move(file)), queue_(kQueueCapacity) {}

LayoutStore::~LayoutStore() { stop(); }

Result<NamedThread, ThreadStartError> LayoutStore::start_writer() {
  std::lock_guard lock(state_mutex_);
  auto thread = NamedThread::spawn("layout-writer", [this] { serve(); });
  if (thread) writer_started_ = true;
  return thread;
}

void LayoutStore::stop() { queue_.close(); }

void LayoutStore::serve() {
  while (auto first = queue_.receive()) {
    std::vector<std::shared_ptr<Job>> batch{std::move(*first)};
    while (auto more = queue_.try_receive()) batch.push_back(std::move(*more));
    // Only the newest document matters; the older ones it replaces share its
    // outcome. Newest by ticket: two savers may enqueue in the other order.
    const Job& newest = **std::max_element(batch.begin(), batch.end(), [](const auto& a, const auto& b) {
      return a->ticket < b->ticket;
    });
    auto written = write_now(newest.ticket, newest.payload);
    for (auto& job : batch) job->done.set_value(written);
  }
}

Result<void, std::string> LayoutStore::write_now(std::uint64_t ticket, const std::string& payload) {
  std::lock_guard lock(write_mutex_);
  // A newer document is on disk already (a save that came after this one
  // wrote directly while the queue was closing): this one is out of date.
  if (ticket < written_ticket_) return {};
  auto file = file_();
  ORVANE_TRY(file);
  auto written = write_file_atomically(*file, std::string_view(payload));
  if (!written) return unexpected(std::string(text::kLayoutWriteFailed) + written.error().message);
  written_ticket_ = ticket;
  return {};
}

Result<void, std::string> LayoutStore::save(std::string payload) {
  auto job = std::make_shared<Job>();
  job->ticket = ++last_ticket_;
  job->payload = std::move(payload);
  auto done = job->done.get_future();
  bool queued = false;
  {
    std::lock_guard lock(state_mutex_);
    queued = writer_started_ && queue_.send(job);
  }
  saves_asked_.fetch_add(1);
  if (!queued) return write_now(job->ticket, job->payload);
  return done.get();
}

Result<std::optional<std::string>, std::string> LayoutStore::load() {
  auto file = file_();
  ORVANE_TRY(file);
  std::error_code ec;
  auto status = fs::status(*file, ec);
  if (ec || !fs::exists(status)) return std::optional<std::string>();
  // Under the write lock: a save in progress is never read half-done or moved aside.
  std::lock_guard lock(write_mutex_);
  auto text = platform::read_small_file(*file);
  if (!text) return unexpected(std::string(text::kLayoutReadFailed) + text.error());
  if (!is_valid_utf8(*text)) {
    set_aside(*file);
    return unexpected(std::string(text::kLayoutReadFailed) + std::string(text::kNotUtf8));
  }
  return std::optional<std::string>(std::move(*text));
}

}  // namespace orvane::commands::settings
