// Another program on the window tests' X display: it moves the pointer and
// presses its button through the X test extension (so GTK and WebKit run the
// same drags as for a user), and owns or reads the clipboard. Commands come
// one a line on its input; each answers one line ("ok", or the clipboard's
// URIs followed by "END", or a window's id or state followed by "ok"). It
// ends when its input closes. Without a window manager on the display,
// "iconify" does what one does for a client that asks to be minimized: it
// unmaps the largest shown window (the program's main window).
//   move X Y | down | up | copy URI... | paste | iconify | state ID
#include <gtk/gtk.h>
// After GTK: it brings Xlib, which the X test extension's header needs.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_copied;  // what this program offers on the clipboard

void answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void serve_uris(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
  std::vector<gchar*> uris;
  for (auto& u : g_copied) uris.push_back(u.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void run(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "move") {
    int x = 0, y = 0;
    in >> x >> y;
    XTestFakeMotionEvent(xdisplay(), -1, x, y, CurrentTime);
    XSync(xdisplay(), False);
    answer("ok");
  } else if (verb == "down" || verb == "up") {
    XTestFakeButtonEvent(xdisplay(), 1, verb == "down" ? True : False, CurrentTime);
    XSync(xdisplay(), False);
    answer("ok");
  } else if (verb == "copy") {
    g_copied.clear();
    for (std::string uri; in >> uri;) g_copied.push_back(uri);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &uri_list, 1,
                                serve_uris, nullptr, nullptr);
    answer("ok");
  } else if (verb == "iconify") {
    Window root = DefaultRootWindow(xdisplay()), parent = 0, *children = nullptr, largest = 0;
    unsigned int count = 0;
    long area = 0;
    XQueryTree(xdisplay(), root, &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(xdisplay(), children[i], &a) || a.map_state != IsViewable) continue;
      if (long(a.width) * a.height > area) {
        area = long(a.width) * a.height;
        largest = children[i];
      }
    }
    if (children) XFree(children);
    if (largest) XUnmapWindow(xdisplay(), largest);
    XSync(xdisplay(), False);
    answer(std::to_string(largest));
    answer("ok");
  } else if (verb == "state") {
    unsigned long id = 0;
    in >> id;
    XWindowAttributes a;
    const bool known = XGetWindowAttributes(xdisplay(), static_cast<Window>(id), &a) != 0;
    answer(!known ? "gone" : a.map_state == IsViewable ? "viewable" : a.map_state == IsUnmapped ? "unmapped" : "unviewable");
    answer("ok");
  } else if (verb == "paste") {
    gchar** uris = gtk_clipboard_wait_for_uris(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    for (gchar** u = uris; u && *u; ++u) answer(*u);
    g_strfreev(uris);
    answer("END");
  } else {
    answer("unknown: " + line);
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & G_IO_IN) {
    gchar* text = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) == G_IO_STATUS_NORMAL) {
      std::string line(text, length);
      g_free(text);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      run(line);
      return G_SOURCE_CONTINUE;
    }
  }
  gtk_main_quit();  // the test went away
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  answer("READY");
  gtk_main();
  return 0;
}
