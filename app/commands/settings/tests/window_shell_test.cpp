// The window commands in the real window shell (GTK + WebKitGTK), on a display:
// the help window created once, then brought forward in place; the title bar
// request reaches the shell's main window; a moved and resized main window
// comes back to its first size, centred. Skips without a display (the Xvfb
// run has one).
#include <gtk/gtk.h>

#include <thread>

#include "settings_harness.h"
#include "shell/shell.h"

namespace orvane::commands::settings {
namespace {

using testing::Outcome;

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
  friend void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.width << "x" << p.height << " at " << p.x << "," << p.y;
  }
};

// Runs `f` on the window thread and waits for its answer.
template <typename R>
R on_window_thread(std::function<R()> f) {
  struct Job {
    std::function<R()> f;
    std::promise<R> answer;
  };
  auto* job = new Job{std::move(f), {}};
  auto answer = job->answer.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->answer.set_value(j->f());
        delete j;
        return G_SOURCE_REMOVE;
      },
      job);
  return answer.get();
}

// The shell names each window's widget by its label.
GtkWindow* window_named(std::string_view label) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    if (gtk_widget_get_name(GTK_WIDGET(l->data)) == label) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

Placement main_placement() {
  return on_window_thread<Placement>([] {
    Placement p;
    if (GtkWindow* w = window_named(shell::kMainLabel)) {
      gtk_window_get_position(w, &p.x, &p.y);
      gtk_window_get_size(w, &p.width, &p.height);
    }
    return p;
  });
}

// The display answers a move or a resize a moment later: waits for `want`,
// a generous bound only against a hang.
Placement wait_for_placement(const Placement& want) {
  Placement seen = main_placement();
  for (int i = 0; i < 200 && !(seen == want); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = main_placement();
  }
  return seen;
}

TEST(RealWindowShell, WindowCommandsReachTheRealWindows) {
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
    Placement moved, reset, centred;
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
      on_window_thread<bool>([] {
        GtkWindow* w = window_named(shell::kMainLabel);
        gtk_window_resize(w, 500, 350);
        gtk_window_move(w, 7, 9);
        return true;
      });
      seen.moved = wait_for_placement({7, 9, 500, 350});
      seen.replies.push_back(call("reset_window_size", json::Json::object()));
      seen.centred = on_window_thread<Placement>([] {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
        return Placement{area.x + (area.width - 1200) / 2, area.y + (area.height - 800) / 2, 1200, 800};
      });
      seen.reset = wait_for_placement(seen.centred);
      seen.help_windows = app.host().window_exists(shell::kHelpLabel) ? 1 : 0;
      app.host().exit(0, false);
    }).detach();
  };
  int code = shell::run_event_loop(context, hooks, options, std::make_shared<shell::StateRegistry>());
  dispatcher.drain();
  EXPECT_EQ(code, 0);
  ASSERT_EQ(seen.replies.size(), 5u);
  for (const auto& r : seen.replies) EXPECT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(seen.help_after_first);
  EXPECT_EQ(seen.help_windows, 1);
  EXPECT_EQ(seen.moved, (Placement{7, 9, 500, 350})) << "the starting point of the reset";
  EXPECT_EQ(seen.reset, seen.centred) << "1200 x 800 in the middle of the screen";
  EXPECT_GT(seen.centred.x, 0) << "the display is wider than the window";
}

}  // namespace
}  // namespace orvane::commands::settings
