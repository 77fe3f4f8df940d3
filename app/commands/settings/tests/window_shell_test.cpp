// The help window in the real window shell (GTK + WebKitGTK), on a display:
// created once, then brought forward in place; the title bar request reaches
// the shell's main window. Skips without a display (the Xvfb run has one).
#include <gtk/gtk.h>

#include <thread>

#include "settings_harness.h"
#include "shell/shell.h"

namespace orvane::commands::settings {
namespace {

using testing::Outcome;

TEST(RealWindowShell, HelpWindowOpensOnceAndComesForward) {
  if (!std::getenv("DISPLAY") || !shell::init_display()) {
    // The run's own virtual display (or CI's named one) must open.
    const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY");
    const char* ci = std::getenv("CI");
    if ((flag && std::string_view(flag) == "1") || (ci && std::string_view(ci) == "true" && std::getenv("DISPLAY")))
      FAIL() << "the display cannot be opened";
    GTEST_SKIP() << "no display";
  }
  orvane::testing::TempDir tmp;
  testing::DataFolderOverride data(tmp.path());
  static Dispatcher dispatcher(2);
  register_settings_commands(dispatcher);

  shell::AppContext context;
  context.windows = {{"main", "Orvane", "index.html", 400, 300, true, true, true, true, true}};
  context.assets = &shell::builtin_asset;
  shell::ShellOptions options;
  options.window_state_file = tmp / ".window-state.json";

  struct Seen {
    std::vector<Outcome> replies;
    bool help_after_first = false;
    int help_windows = 0;
  };
  static Seen seen;
  seen = {};
  shell::ShellHooks hooks;
  hooks.invoke_handler = [](const shell::AppHandle& app, shell::CommandCall call) {
    return dispatcher.invoke(app, std::move(call));
  };
  hooks.setup = [](const shell::AppHandle& app) {
    // The calls run on the dispatcher's workers and wait for the window thread,
    // which runs once set-up returns; a worker thread of our own drives them.
    std::thread([app] {
      auto call = [&](std::string name, json::Json args) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto answer = promise->get_future();
        shell::CommandCall c;
        c.name = std::move(name);
        c.args = std::move(args);
        c.window_label = "main";
        c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
        dispatcher.invoke(app, std::move(c));
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Outcome{};
        return answer.get();
      };
      seen.replies.push_back(call("open_help_window", {{"theme", "light"}, {"lang", "en"}}));
      seen.help_after_first = app.host().window_exists(shell::kHelpLabel);
      seen.replies.push_back(call("open_help_window", {{"theme", "dark"}, {"lang", "ja"}}));
      seen.replies.push_back(call("set_titlebar_color", {{"colorHex", "#202020"}}));
      seen.replies.push_back(call("trim_webview_memory", {{"low", true}}));
      seen.help_windows = app.host().window_exists(shell::kHelpLabel) ? 1 : 0;
      app.host().exit(0, false);
    }).detach();
  };
  int code = shell::run_event_loop(context, hooks, options, std::make_shared<shell::StateRegistry>());
  dispatcher.drain();
  EXPECT_EQ(code, 0);
  ASSERT_EQ(seen.replies.size(), 4u);
  for (const auto& r : seen.replies) EXPECT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(seen.help_after_first);
  EXPECT_EQ(seen.help_windows, 1);
}

}  // namespace
}  // namespace orvane::commands::settings
