// The window under the pointer on X11, through the program's GDK display.
#include "platform/window_under_pointer.h"

#include <gdk/gdk.h>
#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#endif

namespace orvane::platform {

#ifdef GDK_WINDOWING_X11
namespace {

// Limits the class names collected, not how deep the search goes; the pid is still looked for
// beyond it.
constexpr int kMaxLevels = 8;

std::optional<std::uint32_t> window_pid(Display* d, Window w) {
  // True asks only for an atom that already exists. None means no client on this server has ever
  // used the name, so no window can carry the property.
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::uint32_t> pid;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && count == 1) {
    // Xlib hands back format 32 items as an array of longs, even where a long has 64 bits, so the
    // value is read as unsigned long and then narrowed.
    pid = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

}  // namespace
#endif

WindowUnderPointer window_under_pointer() {
  WindowUnderPointer out;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return out;
  Display* d = gdk_x11_display_get_xdisplay(display);
  // Without the trap, an X error about a window that has just closed would reach GDK's handler,
  // which ends the program. Each way out of the loops below leads to the matching pop.
  gdk_x11_display_error_trap_push(display);  // windows may vanish while we look
  const Window root = DefaultRootWindow(d);
  // Down to the innermost window under the pointer.
  std::vector<Window> chain;
  Window at = root;
  // Each query names the child of `at` that holds the pointer, so every step goes one level down;
  // the bound ends the walk even if the tree changes meanwhile.
  for (int depth = 0; depth < 64; ++depth) {
    Window root_back = 0, child = 0;
    int rx, ry, wx, wy;
    unsigned int mask;
    if (!XQueryPointer(d, at, &root_back, &child, &rx, &ry, &wx, &wy, &mask)) break;
    if (depth == 0) {
      // The mask also carries modifier keys such as Shift, so only the button bits are tested. The
      // first query is enough, as the state belongs to the pointer and not to a window.
      out.buttons_down =
          (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
    }
    if (child == 0) break;
    chain.push_back(child);
    at = child;
  }
  // Innermost first; the process from the nearest window that names it.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    XClassHint hint{};
    if (out.classes.size() < kMaxLevels && XGetClassHint(d, *it, &hint)) {
      if (hint.res_class) out.classes.emplace_back(hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    // Once a pid is found, outer windows are no longer asked, so a surrounding frame cannot
    // replace the inner window's process.
    if (!out.pid) out.pid = window_pid(d, *it);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  out.own = out.pid && *out.pid == static_cast<std::uint32_t>(::getpid());
#endif
  return out;
}

}  // namespace orvane::platform
