#pragma once
// The library commands through the program's dispatcher on a real catalogue in
// a temporary folder: a registry as set-up fills it, a window host that keeps
// every event, and a scan index whose operations a test can make fail.
#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "commands_library/register.h"
#include "database/shared_helpers.h"
#include "database/write_gate.h"
#include "domain_library/root_jobs.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_queue.h"
#include "domain_search_testing/db_fixture.h"
#include "scan/library_mutation.h"
#include "scan/scan_coordinator.h"
#include "shell/shell.h"
#include "startup/background_threads.h"
#include "test_support/wav_bytes.h"

namespace orvane::commands::library::testing {

struct Event {
  std::string window;
  std::string name;
  json::Json payload;
};

class EventHost final : public shell::WindowHost {
 public:
  bool headless() const override { return true; }
  Result<void, std::string> emit(std::optional<std::string_view> label, std::string_view event,
                                 const json::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({label ? std::string(*label) : "*", std::string(event), payload});
    changed_.notify_all();
    return {};
  }
  bool window_exists(std::string_view) override { return false; }
  std::optional<bool> window_visible(std::string_view) override { return std::nullopt; }
  Result<void, std::string> show(std::string_view) override { return {}; }
  Result<void, std::string> unminimize(std::string_view) override { return {}; }
  Result<void, std::string> focus(std::string_view) override { return {}; }
  Result<void, std::string> close(std::string_view) override { return {}; }
  Result<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
  Result<std::string, std::string> current_url(std::string_view) override { return unexpected(std::string("none")); }
  void exit(int, bool) override {}

  // The progress records of one channel, in order.
  std::vector<json::Json> records(int channel) {
    std::lock_guard lock(mutex_);
    std::vector<json::Json> out;
    for (const auto& e : events_)
      if (e.name == "orvane://progress" && e.payload["channel"] == channel) out.push_back(e.payload["payload"]);
    return out;
  }
  std::vector<json::Json> all_progress() {
    std::lock_guard lock(mutex_);
    std::vector<json::Json> out;
    for (const auto& e : events_)
      if (e.name == "orvane://progress") out.push_back(e.payload["payload"]);
    return out;
  }
  std::vector<json::Json> payloads(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<json::Json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  std::size_t count(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n;
  }
  // Waits (at most 60 s) until the channel has its final record; returns it.
  json::Json wait_final(int channel) {
    std::unique_lock lock(mutex_);
    json::Json found;
    auto final_seen = [&] {
      for (const auto& e : events_) {
        if (e.name != "orvane://progress" || e.payload["channel"] != channel) continue;
        const auto& phase = e.payload["payload"]["phase"];
        if (phase == "done" || phase == "error" || phase == "cancelled") {
          found = e.payload["payload"];
          return true;
        }
      }
      return false;
    };
    if (!changed_.wait_for(lock, std::chrono::seconds(60), final_seen)) ADD_FAILURE() << "no final record on channel " << channel;
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// The scan's index operations; each one fails while its flag is set.
class FakeScanIndex final : public domain::library::ScanIndexPort {
 public:
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override {
    if (during_update) during_update();
    ++incremental;
    if (fail_incremental) return unexpected(std::string("incremental refused"));
    return true;
  }
  Result<void, std::string> compose_and_swap() override { return outcome(fail_compose, composes); }
  Result<void, std::string> save_all_libraries() override { return outcome(fail_save_all, saves_all); }
  Result<void, std::string> rebuild_and_swap() override { return outcome(fail_rebuild, rebuilds); }

  std::atomic<bool> fail_incremental{false}, fail_compose{false}, fail_save_all{false}, fail_rebuild{false};
  std::atomic<int> incremental{0}, composes{0}, saves_all{0}, rebuilds{0};
  // Runs as a scan brings the index along, before the scan ends.
  std::function<void()> during_update;

 private:
  static Result<void, std::string> outcome(bool fail, std::atomic<int>& counter) {
    ++counter;
    if (fail) return unexpected(std::string("refused"));
    return {};
  }
};

struct Outcome {
  bool ok;
  json::Json value;
};

class LibraryCommandsTest : public domain::search::testing::CatalogueTest {
 protected:
  LibraryCommandsTest() {
    register_library_commands(dispatcher);
    auto& reg = *registry;
    reg.manage(db_handle);
    reg.manage(coordinator);
    reg.manage(std::make_shared<infra::database::WriteGate>());
    reg.manage(std::make_shared<infra::scan::PendingResyncs>());
    reg.manage(pending_deletions);
    reg.manage(dir_removals);
    reg.manage(std::make_shared<startup::BackgroundThreads>());
    reg.manage(std::make_shared<domain::library::ScanQueue>());
    reg.manage<domain::library::ScanIndexPort>(index);
  }
  ~LibraryCommandsTest() override {
    dispatcher.drain();
    registry->get<startup::BackgroundThreads>()->stop_all();
    // A removal starts a shrink of analysis.db on a thread nobody joins: it
    // holds the catalogue until it is done, so wait for it to let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (db_handle.use_count() > 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A request still waiting holds its progress channel, which holds the
    // registry that holds the queue: drop it so the fixture is freed.
    registry->get<domain::library::ScanQueue>()->lock()->jobs.clear();
    // A cancel request outlives its root job in the process-wide flag, and
    // startup matching honours one made before it starts: leave none behind
    // for the next case.
    infra::database::startup_matching_cancel_flag() = false;
  }

  // The registry's handle on the fixture's catalogue (it owns nothing).
  std::shared_ptr<infra::database::Db> db_handle{db.get(), [](auto*) {}};

  void start_worker() {
    auto started = scan_queue_worker().start(app);
    ASSERT_TRUE(started) << started.error();
  }

  Outcome call(std::string name, const json::Json& args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {false, nullptr};
    }
    return answer.get();
  }

  // Queues a scan whose records come on channel `channel`.
  Outcome scan(std::uint32_t id, int channel, bool full = false, bool delete_on_cancel = false,
               bool ucs_autotag = false) {
    return call("scan_library_async", {{"libraryId", id}, {"deleteOnCancel", delete_on_cancel},
                                       {"ucsAutotag", ucs_autotag}, {"fullScan", full}, {"onProgress", channel}});
  }

  // The window's rescan once the user answered its question: it confirms the
  // removals it finds.
  Outcome rescan(std::uint32_t id, int channel) {
    return call("scan_library_async", {{"libraryId", id}, {"deleteOnCancel", false}, {"ucsAutotag", false},
                                       {"fullScan", false}, {"confirmRemovals", true}, {"onProgress", channel}});
  }

  // A folder of `n` small WAV files named a/0.wav, a/1.wav, ... below `name`.
  std::filesystem::path make_tree(const std::string& name, int n, const std::string& folder = "a") {
    auto root = tmp.path() / "trees" / name;
    for (int i = 0; i < n; ++i) write_wav(root / folder / (std::to_string(i) + ".wav"));
    std::filesystem::create_directories(root);
    return root;
  }

  static void write_wav(const std::filesystem::path& path) {
    orvane::testing::write_text(path, orvane::testing::wav_bytes(800, 8000));
  }

  // Waits (at most 60 s) until no scan runs or waits.
  void wait_idle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!call("list_scan_busy_libraries", json::Json::object()).value.empty()) {
      if (std::chrono::steady_clock::now() > deadline) return ADD_FAILURE() << "scans never ended";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::int64_t core_count(const std::string& sql) {
    std::int64_t n = -1;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare(sql);
      if (st && st->step().value_or(false)) n = st->get_i64(0).value_or(-1);
    });
    return n;
  }

  // Registers and scans a folder of `files` files; returns the library id.
  std::uint32_t scanned_library(const std::string& name, int files, int channel, const std::string& folder = "a") {
    std::uint32_t id = register_folder(make_tree(name, files, folder));
    EXPECT_TRUE(scan(id, channel).ok);
    EXPECT_EQ(host->wait_final(channel)["phase"], "done");
    wait_idle();
    return id;
  }

  std::uint32_t register_folder(const std::filesystem::path& root, const std::string& name = "") {
    auto r = call("register_library", {{"name", name}, {"rootPath", root.string()}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value.get<std::uint32_t>() : 0;
  }

  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<EventHost> host = std::make_shared<EventHost>();
  shell::AppHandle app{registry, host};
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  std::shared_ptr<FakeScanIndex> index = std::make_shared<FakeScanIndex>();
  std::shared_ptr<infra::scan::PendingDeletions> pending_deletions = std::make_shared<infra::scan::PendingDeletions>();
  std::shared_ptr<infra::scan::PendingDirRemovals> dir_removals = std::make_shared<infra::scan::PendingDirRemovals>();
  Dispatcher dispatcher{2};
};

}  // namespace orvane::commands::library::testing
