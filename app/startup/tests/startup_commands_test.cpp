/*
 * Calls the start-up commands by name through a dispatcher and checks the reply together with its
 * side effects: log output, process-wide flags and the window operations recorded by the host. A
 * Fixture stands for one fresh start, and its call() turns the asynchronous reply into a return
 * value. State that a command looks up, such as the root presence, is put into the app's registry
 * by the test.
 */
#include "startup/startup_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "base/logging.h"
#include "recording_host.h"
#include "scan/root_presence.h"
#include "startup/flags.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
using testing::RecordingHost;

struct Fixture {
  commands::Dispatcher dispatcher{1};
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  // Members are initialized in the order of declaration, so host has to stand before app, which
  // takes it.
  shell::AppHandle app{std::make_shared<shell::StateRegistry>(), host};
  Fixture() {
    // The flags outlive a Fixture, so each new one starts by clearing what the last one left.
    reset_flags_for_tests();
    register_startup_commands(dispatcher);
  }
  std::pair<bool, json::Json> call(std::string name, json::Json args = json::Json::object()) {
    std::pair<bool, json::Json> out{false, nullptr};
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.reply = shell::Reply([&](bool ok, json::Json v) { out = {ok, std::move(v)}; });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    // The reply writes to `out` by reference, so the work must be finished before this function
    // returns. A command that never replied would give {false, null}.
    dispatcher.drain();
    return out;
  }
};

TEST(LogMessage, LevelsTargetsAndWhatReachesTheFile) {
  orvane::testing::TempDir tmp;
  auto console = std::make_shared<std::string>();
  // The logger is shared by the process; it is reset here and again at the end, so that later
  // tests do not write to this console and file.
  logging::reset_for_tests();
  logging::install_for_tests(*logging::LogFilter::parse("info"), console, tmp / "current.log");
  Fixture f;
  struct Case {
    const char* level;
    const char* console_line;
  };
  // Level names must match exactly: "Error" and the empty text fall back to WARN. "locate" is
  // logged as INFO, but under a target of its own, which is what lets it reach the file.
  const Case cases[] = {
      {"error", "ERROR orvane::renderer: m-error"},  {"locate", " INFO orvane::locate: m-locate"},
      {"info", " INFO orvane::renderer: m-info"},    {"warn", " WARN orvane::renderer: m-warn"},
      {"Error", " WARN orvane::renderer: m-Error"},  {"", " WARN orvane::renderer: m-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    auto [ok, value] = f.call("log_message", {{"level", c.level}, {"message", std::string("m-") + c.level}});
    EXPECT_TRUE(ok);
    EXPECT_TRUE(value.is_null());
    EXPECT_NE(console->find(c.console_line), std::string::npos) << *console;
  }
  std::string file = orvane::testing::read_text(tmp / "current.log");
  EXPECT_NE(file.find("m-locate"), std::string::npos);
  EXPECT_EQ(file.find("m-info"), std::string::npos) << "renderer info stays off the file";
  auto [ok, value] = f.call("log_message", {{"level", "info"}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, "invalid args `message` for command `log_message`: command log_message missing "
                   "required key message");
  logging::reset_for_tests();
}

// The list the start-up presence check stores in the registered presence state.
TEST(StartupMissingLibraries, NullBeforeTheCheckThenTheStoredList) {
  Fixture f;
  EXPECT_TRUE(f.call("get_startup_missing_libraries").second.is_null());
  auto presence =
      std::make_shared<infra::scan::RootPresence>(std::make_shared<infra::scan::RootProber>());
  f.app.state().manage(presence);
  // Null still means that no check has stored a list, even with the state registered. An empty
  // list means that the check ran and found nothing missing, and ids come back sorted.
  EXPECT_TRUE(f.call("get_startup_missing_libraries").second.is_null());
  presence->store_startup_missing({});
  EXPECT_EQ(f.call("get_startup_missing_libraries").second.dump(), "[]");
  presence->store_startup_missing({7, 3});
  EXPECT_EQ(f.call("get_startup_missing_libraries").second.dump(), "[3,7]");
}

TEST(SplashCommands, PhaseReadinessAndClosing) {
  Fixture f;
  f.host->add_window("splashscreen", true);
  f.host->add_window("main", false);
  EXPECT_EQ(f.call("get_splash_phase"), std::make_pair(true, json::Json(nullptr))) << "no phase yet";
  f.call("set_splash_phase", {{"phase", "index-building"}});
  EXPECT_EQ(f.call("get_splash_phase").second, "index-building");
  EXPECT_EQ(f.call("is_startup_index_ready").second, false);
  mark_startup_index_ready();
  EXPECT_EQ(f.call("is_startup_index_ready").second, true);
  EXPECT_FALSE(splash_closed());
  f.call("close_splashscreen");
  EXPECT_TRUE(splash_closed());
  // The main window is up before the splash closes, so the user is not left without a window in
  // between.
  EXPECT_EQ(f.host->ops(),
            (std::vector<std::string>{"show:main", "focus:main", "close:splashscreen"}));
}

// A window step that fails rejects with the shell's text; until the main
// window is up, the splash stays and is not counted as closed.
TEST(SplashCommands, ClosingRejectsAndKeepsTheSplashWhenAWindowStepFails) {
  struct Case {
    const char* failing;
    std::vector<std::string> ops;
    bool closed;
  };
  // A failed step is still recorded, and the steps after it are not tried. In the last case the
  // main window is already up, so the splash counts as closed although closing it failed;
  // otherwise its later destruction would be taken for the user closing it and end the program.
  const Case cases[] = {
      {"show:main", {"show:main"}, false},
      {"focus:main", {"show:main", "focus:main"}, false},
      {"close:splashscreen", {"show:main", "focus:main", "close:splashscreen"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    // A new Fixture for each case, since the last case leaves the closed flag set.
    Fixture f;
    f.host->add_window("splashscreen", true);
    f.host->add_window("main", false);
    f.host->fail(c.failing, "the window system refused");
    EXPECT_EQ(f.call("close_splashscreen"), std::make_pair(false, json::Json("the window system refused")));
    EXPECT_EQ(f.host->ops(), c.ops);
    EXPECT_EQ(splash_closed(), c.closed);
  }
  // Without a splash window (already gone) the main window still comes up.
  Fixture f;
  f.host->add_window("main", false);
  EXPECT_EQ(f.call("close_splashscreen"), std::make_pair(true, json::Json(nullptr)));
  EXPECT_EQ(f.host->ops(), (std::vector<std::string>{"show:main", "focus:main"}));
  EXPECT_TRUE(splash_closed());
}

}  // namespace
}  // namespace orvane::startup
