/*
 * Runs a settings command and hands its reply back to the test as a plain value.
 * SettingsTest::call fills in a command call, the dispatcher runs it, and the reply callback
 * fulfils a promise on which call waits. The fixture shares the fakes and the launch facts with
 * the registry and the app handle, so a test sets switches on them before a call and reads their
 * records after it. FakeHost guards its sets and logs with a mutex; FakeDesktop has no lock and
 * relies on that order of set, call and read.
 */
#pragma once
// The settings commands through the program's dispatcher, with a window host
// and a desktop that record what the commands asked of them, and the local
// data folder pointed at a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "commands_settings/register.h"
#include "test_support/temp_dir.h"

namespace orvane::commands::settings::testing {

class FakeHost final : public shell::WindowHost {
 public:
  bool headless() const override { return headless_; }
  Result<void, std::string> emit(std::optional<std::string_view>, std::string_view,
                                 const json::Json&) override {
    return {};
  }
  bool window_exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.count(std::string(label)) > 0;
  }
  // No value for an unknown window, false for a known but hidden one. After add_window("help") the
  // answer is false, and true once set_visible("help", true) has run; set_visible alone leaves it
  // without a value.
  std::optional<bool> window_visible(std::string_view label) override {
    std::lock_guard lock(mutex_);
    if (!windows_.count(std::string(label))) return std::nullopt;
    return visible_.count(std::string(label)) > 0;
  }
  Result<void, std::string> show(std::string_view l) override { return op("show", l); }
  Result<void, std::string> unminimize(std::string_view l) override { return op("unminimize", l); }
  Result<void, std::string> focus(std::string_view l) override { return op("focus", l); }
  Result<void, std::string> close(std::string_view l) override { return op("close", l); }
  Result<void, std::string> set_title(std::string_view l, std::string_view title) override {
    return op("title", l, title);
  }
  Result<void, std::string> restore_centred(std::string_view l, int width, int height) override {
    return op("restore", l, std::to_string(width) + "x" + std::to_string(height));
  }
  Result<std::string, std::string> current_url(std::string_view) override {
    return unexpected(std::string("no view"));
  }
  void exit(int, bool) override {}
  // Logs the attempt before either check, so a refused request appears in ops() but not in
  // opened(). A label already present gives "exists" even when refuse_open_ is set.
  Result<void, std::string> open_window(const shell::WindowRequest& request) override {
    std::lock_guard lock(mutex_);
    ops_.push_back("open:" + request.label);
    if (windows_.count(request.label)) return unexpected(std::string("exists"));
    if (refuse_open_) return unexpected(std::string("cannot create"));
    windows_.insert(request.label);
    opened_.push_back(request);
    return {};
  }
  Result<void, std::string> run_script(std::string_view l, std::string_view script) override {
    return op("script", l, script);
  }

  void add_window(std::string label) {
    std::lock_guard lock(mutex_);
    windows_.insert(std::move(label));
  }
  void set_visible(std::string label, bool on) {
    std::lock_guard lock(mutex_);
    if (on) visible_.insert(std::move(label));
    else visible_.erase(label);
  }
  // Takes the name that op is given, not the method's: "title" for set_title, "restore" for
  // restore_centred. It applies to every window and is not reset; opening is governed by
  // refuse_open_ instead.
  void fail(std::string what) {
    std::lock_guard lock(mutex_);
    failing_.insert(std::move(what));
  }
  std::vector<std::string> ops() {
    std::lock_guard lock(mutex_);
    return ops_;
  }
  std::vector<shell::WindowRequest> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  bool headless_ = false;
  bool refuse_open_ = false;

 private:
  // Writes the entry first, then looks for the window, then for a planned failure, so a missing
  // window hides one set with fail. op("restore", "main", "800x600") logs "restore:main:800x600";
  // an empty detail leaves out the last colon.
  Result<void, std::string> op(const char* what, std::string_view label, std::string_view detail = {}) {
    std::lock_guard lock(mutex_);
    std::string entry = std::string(what) + ":" + std::string(label);
    if (!detail.empty()) entry += ":" + std::string(detail);
    ops_.push_back(entry);
    if (!windows_.count(std::string(label))) return unexpected("no window " + std::string(label));
    if (failing_.count(what)) return unexpected(std::string(what) + " failed");
    return {};
  }
  std::mutex mutex_;
  std::set<std::string> windows_, visible_, failing_;
  std::vector<std::string> ops_;
  std::vector<shell::WindowRequest> opened_;
};

class FakeDesktop final : public Desktop {
 public:
  platform::ColorScheme color_scheme() override { return scheme; }
  std::vector<std::string> ui_languages() override { return languages; }
  Result<void, std::string> reveal(const std::filesystem::path& path) override {
    revealed.push_back(path);
    if (file_manager_error) return unexpected(*file_manager_error);
    return {};
  }
  Result<void, std::string> open_folder(const std::filesystem::path& folder) override {
    opened_folders.push_back(folder);
    if (file_manager_error) return unexpected(*file_manager_error);
    return {};
  }
  platform::TitleBarPaint paint_title_bar(std::string_view label, std::uint32_t rgb) override {
    painted.emplace_back(std::string(label), rgb);
    return platform::TitleBarPaint::DrawnByWindowManager;
  }
  // Records before throwing, so the request can be checked in either case. With chosen left unset
  // the answer is a cancel.
  std::optional<std::vector<std::filesystem::path>> pick(const platform::PickRequest& request) override {
    picks.push_back(request);
    if (pick_throws) throw std::runtime_error("chooser broke");
    return chosen;
  }

  platform::ColorScheme scheme = platform::ColorScheme::Dark;
  std::vector<std::string> languages;
  std::optional<std::string> file_manager_error;
  std::vector<std::filesystem::path> revealed, opened_folders;
  std::vector<std::pair<std::string, std::uint32_t>> painted;
  std::vector<platform::PickRequest> picks;
  std::optional<std::vector<std::filesystem::path>> chosen;
  bool pick_throws = false;
};

// A default one counts as failed, which is what call returns when no reply came in time.
struct Outcome {
  bool ok = false;
  json::Json value;
};

// Points the test-profile data folder at `folder` for the life of the object.
class DataFolderOverride {
 public:
  // The environment belongs to the whole process: with two of these alive, both would use the
  // later folder, and the first to go would unset it for both.
  explicit DataFolderOverride(const std::filesystem::path& folder) {
    ::setenv("ORVANE_E2E_DATA_DIR", folder.c_str(), 1);
    ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
  }
  ~DataFolderOverride() { ::unsetenv("ORVANE_E2E_DATA_DIR"); }
};

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    register_settings_commands(dispatcher);
    // Converted first so that manage receives a pointer to the Desktop interface and not to the
    // fake's own type.
    registry->manage(std::shared_ptr<Desktop>(desktop));
    registry->manage(facts);
  }

  Outcome call(std::string name, json::Json args = json::Json::object(),
               std::string window = "main") {
    // Shared with the reply callback, so that a reply arriving after the timeout still finds a
    // living promise. It can be fulfilled once; a second reply would make set_value throw.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.window_label = std::move(window);
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply within 20 s";
      return {};
    }
    return answer.get();
  }

  // Members are built in this order and destroyed in reverse. data_folder needs the path of tmp,
  // app needs registry and host, and dispatcher is destroyed first, while the objects its commands
  // use still exist.
  orvane::testing::TempDir tmp;
  DataFolderOverride data_folder{tmp.path()};
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<LaunchFacts> facts = std::make_shared<LaunchFacts>();
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, host};
  Dispatcher dispatcher{2};
};

}  // namespace orvane::commands::settings::testing
