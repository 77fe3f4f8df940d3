// The window's drag source on a private X server, against a drop target in a
// program of its own: the pointer is driven through the X test extension, so
// GTK runs the same drag as for a user. A drop elsewhere receives the files'
// URIs; a drop on our own window receives none. However a drag from the view
// ends, the view sees its button's release once, away from everything on it.
#include <gtest/gtest.h>

#include <glib-unix.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtk_drag_out.h"

// After gtest: X's headers define macros (None, Bool) that clash with it.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace orvane::shell {
namespace {

bool on_private_display() {
  const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY");
  if (!flag || std::string(flag) != "1") return false;
  static const bool ok = std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);
  return ok;
}

// Runs the main loop until `done` holds or about `bound_ms` of main-loop
// time has passed; the bound only keeps a broken drag from hanging the test.
template <typename F>
bool pump_until(F done, int bound_ms = 20000) {
  for (int waited = 0; !done(); waited += 5) {
    if (waited > bound_ms) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
  return true;
}

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void pointer_to(int x, int y) {
  XTestFakeMotionEvent(xdisplay(), -1, x, y, CurrentTime);
  XFlush(xdisplay());
}
void button(bool down) {
  XTestFakeButtonEvent(xdisplay(), 1, down ? True : False, CurrentTime);
  XFlush(xdisplay());
}

// The drop target program: its window, and the lines it printed.
struct DropTarget {
  GPid pid = 0;
  int in = -1, out = -1;
  std::string text;

  explicit DropTarget(int x, int y) {
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    gchar* argv[] = {const_cast<gchar*>(ORVANE_DROP_TARGET), const_cast<gchar*>(xs.c_str()),
                     const_cast<gchar*>(ys.c_str()), nullptr};
    GError* error = nullptr;
    EXPECT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr,
                                         nullptr, &pid, &in, &out, nullptr, &error))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    if (out >= 0) g_unix_set_fd_nonblocking(out, TRUE, nullptr);
  }
  ~DropTarget() {
    if (in >= 0) close(in);  // it ends when its input closes
    if (out >= 0) close(out);
    if (pid) g_spawn_close_pid(pid);
  }
  bool has(const std::string& line) {
    char buf[4096];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text.find(line + "\n") != std::string::npos;
  }
  std::vector<std::string> uris() const {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = text.substr(at, nl - at);
      if (line != "READY" && line != "END" && line != "MOTION") lines.push_back(line);
    }
    return lines;
  }
};

struct SourceWindow {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = gtk_event_box_new();
  bool mapped = false;
  std::vector<std::string> received;  // what a drop on our own window got
  bool got_drop = false;
  // The releases the view saw: their button, and whether they lay on the view.
  std::vector<std::string> releases;

  SourceWindow() {
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), 50, 100);
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Our own window accepts drops too, as the page's view does.
    GtkTargetEntry uri{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(view, GTK_DEST_DEFAULT_ALL, &uri, 1, GDK_ACTION_COPY);
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* d,
                                    guint, guint, gpointer self) {
                       auto* me = static_cast<SourceWindow*>(self);
                       gchar** uris = gtk_selection_data_get_uris(d);
                       for (gchar** u = uris; u && *u; ++u) me->received.emplace_back(*u);
                       g_strfreev(uris);
                       me->got_drop = true;
                     }),
                     this);
    g_signal_connect(view, "button-release-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventButton* e, gpointer self) {
                       const bool on = e->x >= 0 && e->y >= 0 &&
                                       e->x < gtk_widget_get_allocated_width(w) &&
                                       e->y < gtk_widget_get_allocated_height(w);
                       static_cast<SourceWindow*>(self)->releases.push_back(
                           std::to_string(e->button) + (on ? " on the view" : " off the view"));
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<SourceWindow*>(self)->mapped = true;
                       return FALSE;
                     }),
                     this);
    gtk_widget_show_all(window);
  }
  ~SourceWindow() { gtk_widget_destroy(window); }
};

struct Dragged {
  std::optional<DragOutEnd> end;
  std::vector<bool> asked;  // own_window of each request
  int ticks = 0;
};

// Presses over (x0, y0), begins the drag of `paths`, moves to (x1, y1) and releases.
Dragged drag(GtkDragOut& out, SourceWindow& src, std::vector<std::string> paths, int x0, int y0,
             int x1, int y1) {
  Dragged result;
  pointer_to(x0, y0);
  pump_until([] { return false; }, 50);  // the pointer's move reaches GTK
  button(true);
  DragOut d;
  d.serve = [&result, paths](bool own) {
    result.asked.push_back(own);
    return own ? std::vector<std::string>{} : paths;
  };
  d.tick = [&result](int, int) -> std::optional<std::vector<std::uint8_t>> {
    ++result.ticks;
    return std::nullopt;
  };
  d.icon = DragIcon{8, 8, 4, 4, std::vector<std::uint8_t>(8 * 8 * 4, 0x80)};
  d.ended = [&result](const DragOutEnd& e) { result.end = e; };
  // The press is recorded once GTK has delivered it.
  Result<void, std::string> begun = unexpected(std::string("no press"));
  pump_until([&] {
    if (!begun) begun = out.begin(src.view, {src.window}, d);
    return static_cast<bool>(begun);
  }, 5000);
  EXPECT_TRUE(begun) << begun.error();
  for (int i = 1; i <= 20; ++i) {
    pointer_to(x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20);
    pump_until([] { return false; }, 20);
  }
  button(false);
  EXPECT_TRUE(pump_until([&] { return result.end.has_value(); }));
  return result;
}

TEST(DragOut, AnotherProgramReceivesTheFilesAndOurOwnWindowNone) {
  if (!on_private_display()) GTEST_SKIP() << "runs on a private display only";
  SourceWindow src;
  DropTarget target(600, 100);
  ASSERT_TRUE(pump_until([&] { return src.mapped && target.has("READY"); }));
  GtkDragOut out;
  out.watch(src.view);

  auto elsewhere = drag(out, src, {"/sounds/door slam.wav", "/sounds/b.wav"}, 150, 200, 700, 200);
  ASSERT_TRUE(pump_until([&] { return target.has("END"); }));
  EXPECT_EQ(target.uris(), (std::vector<std::string>{"file:///sounds/door%20slam.wav",
                                                      "file:///sounds/b.wav"}));
  ASSERT_TRUE(elsewhere.end);
  EXPECT_EQ(elsewhere.end->result, DragOutEnd::Result::Dropped);
  EXPECT_FALSE(elsewhere.end->over_own_window);
  EXPECT_EQ(elsewhere.asked, std::vector<bool>{false});
  EXPECT_GT(elsewhere.ticks, 0);

  // Pressed and released within our own window, away from the press.
  auto own = drag(out, src, {"/sounds/a.wav"}, 80, 130, 220, 270);
  ASSERT_TRUE(pump_until([&] { return src.got_drop; }));
  EXPECT_TRUE(src.received.empty());
  ASSERT_TRUE(own.end);
  EXPECT_TRUE(own.end->over_own_window);
  EXPECT_EQ(own.asked, std::vector<bool>{true});
}

// A drag the view runs itself, as the page does for an element it drags.
struct ViewsOwnDrag {
  bool ended = false;
  explicit ViewsOwnDrag(GtkWidget* view) {
    GtkTargetEntry uri{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(view, GDK_BUTTON1_MASK, &uri, 1, GDK_ACTION_COPY);
    g_signal_connect(view, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
                       static_cast<ViewsOwnDrag*>(self)->ended = true;
                     }),
                     this);
  }
};

void press_and_move(int x0, int y0, int x1, int y1) {
  pointer_to(x0, y0);
  pump_until([] { return false; }, 50);
  button(true);
  for (int i = 1; i <= 20; ++i) {
    pointer_to(x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20);
    pump_until([] { return false; }, 20);
  }
  button(false);
}

TEST(DragOut, TheViewSeesTheReleaseOfEveryDragOnce) {
  if (!on_private_display()) GTEST_SKIP() << "runs on a private display only";
  enum class Kind { OursElsewhere, OursOnOwnWindow, TheViewsOwn };
  const struct {
    const char* name;
    Kind kind;
    int x1, y1;
  } cases[] = {
      {"ours, dropped on another program", Kind::OursElsewhere, 700, 200},
      {"ours, dropped on our own window", Kind::OursOnOwnWindow, 220, 270},
      {"the view's own, dropped on another program", Kind::TheViewsOwn, 700, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SourceWindow src;
    DropTarget target(600, 100);
    ASSERT_TRUE(pump_until([&] { return src.mapped && target.has("READY"); }));
    GtkDragOut out;
    out.watch(src.view);
    if (c.kind == Kind::TheViewsOwn) {
      ViewsOwnDrag own(src.view);
      press_and_move(150, 200, c.x1, c.y1);
      ASSERT_TRUE(pump_until([&] { return own.ended; }));
    } else {
      auto d = drag(out, src, {"/sounds/a.wav"}, 150, 200, c.x1, c.y1);
      ASSERT_TRUE(d.end);
    }
    pump_until([] { return false; }, 100);
    // Off the view, so that nothing on the page takes it for a click.
    EXPECT_EQ(src.releases, std::vector<std::string>{"1 off the view"});
    // A press and release after it are the view's as ever, with nothing added.
    pointer_to(120, 150);
    button(true);
    button(false);
    EXPECT_TRUE(pump_until([&] { return src.releases.size() >= 2; }));
    pump_until([] { return false; }, 100);
    EXPECT_EQ(src.releases, (std::vector<std::string>{"1 off the view", "1 on the view"}));
  }
}

TEST(DragOut, NoDragWithoutAHeldPress) {
  if (!on_private_display()) GTEST_SKIP() << "runs on a private display only";
  SourceWindow src;
  ASSERT_TRUE(pump_until([&] { return src.mapped; }));
  GtkDragOut out;
  out.watch(src.view);
  pointer_to(150, 200);
  button(true);
  button(false);
  pump_until([] { return false; }, 200);
  bool ended = false;
  DragOut d;
  d.ended = [&](const DragOutEnd&) { ended = true; };
  EXPECT_FALSE(out.begin(src.view, {src.window}, d));
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace orvane::shell
