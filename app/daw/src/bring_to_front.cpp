/*
 * Asks the X11 window manager to activate a window of a given process. One private display
 * connection is opened per call and lent to the helpers, which read window properties and report
 * anything missing as no value. The checks run from cheap to costly: session type, connection,
 * whether the active window already belongs to the process, and only then a walk over the managed
 * windows. Success means that window was already active or that a request was sent, not that the
 * window was seen to rise.
 */
#include "daw/bring_to_front.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::daw {
namespace {

// An empty variable counts as unset, so WAYLAND_DISPLAY="" still goes on to the X11 path.
bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The 32-bit values of a window's property; none when the window has no
// such property of that type.
std::optional<std::vector<unsigned long>> read_property(Display* d, Window w, const char* name, Atom type) {
  // True means look up only: a name nobody has interned gives None, and then no window can carry
  // the property.
  const Atom atom = XInternAtom(d, name, True);
  if (atom == None) return std::nullopt;
  std::optional<std::vector<unsigned long>> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atom, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
      actual == type && format == 32) {
    // Xlib returns format 32 items as unsigned long even where that is 64 bits wide, so `count` is
    // in longs and a cast to a 32-bit type would misread them.
    const auto* values = reinterpret_cast<unsigned long*>(data);
    out.emplace(values, values + (data ? count : 0));
  }
  if (data) XFree(data);
  return out;
}

// Folds a missing property into an empty list; callers that must tell the two apart use
// read_property.
std::vector<unsigned long> property(Display* d, Window w, const char* name, Atom type) {
  return read_property(d, w, name, type).value_or(std::vector<unsigned long>{});
}

std::optional<std::uint32_t> pid_of(Display* d, Window w) {
  auto v = property(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (v.size() != 1) return std::nullopt;
  return static_cast<std::uint32_t>(v[0]);
}

bool has_title(Display* d, Window w) {
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool titled = XGetWindowProperty(d, w, net_name, 0, 64, False, utf8, &actual, &format, &count, &after, &data) ==
                    Success &&
                count > 0;
  if (data) XFree(data);
  if (titled) return true;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    titled = name[0] != '\0';
    XFree(name);
  }
  return titled;
}

// Xlib's default handler ends the process on a protocol error, such as BadWindow for a window just
// closed. With this one the failing call merely reports failure.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

Result<void, std::string> bring_to_front(std::uint32_t pid) {
  if (set("WAYLAND_DISPLAY")) {
    return unexpected(std::string("bringing another program's window to the front is not possible on Wayland"));
  }
  if (!set("DISPLAY")) return unexpected(std::string("there is no X display"));
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return unexpected(std::string("the X display could not be opened"));
  Display* d = display.get();
  // Windows may vanish while they are looked at.
  auto previous = XSetErrorHandler(ignore_errors);
  struct Restore {
    int (*handler)(Display*, XErrorEvent*);
    ~Restore() { XSetErrorHandler(handler); }
  } restore{previous};
  const Window root = DefaultRootWindow(d);
  if (auto active = property(d, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); !active.empty() && active[0] != 0) {
    if (pid_of(d, active[0]) == pid) return {};
  }
  // The window manager's list of top-level windows; without one there is
  // nothing to choose from.
  const auto listed = read_property(d, root, "_NET_CLIENT_LIST", XA_WINDOW);
  // An empty list passes here and ends below as "no visible window".
  if (!listed) {
    return unexpected(std::string(
        "could not list the windows: the window manager publishes no _NET_CLIENT_LIST"));
  }
  const auto& clients = *listed;
  std::optional<Window> titled, untitled;
  for (unsigned long w : clients) {
    if (pid_of(d, w) != pid) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) continue;
    // A minimised window is unmapped but still the one to bring back.
    const bool hidden_by_wm = !property(d, w, "WM_STATE", XInternAtom(d, "WM_STATE", False)).empty();
    if (attributes.map_state != IsViewable && !hidden_by_wm) continue;
    Window owner = None;
    // Dialogs name an owner window and are skipped, so the request goes to a main window.
    if (XGetTransientForHint(d, w, &owner) && owner != None) continue;
    // Keeps the first acceptable window as the fallback: with untitled A before titled B, B is
    // chosen; with A alone, A is.
    if (!untitled) untitled = w;
    if (has_title(d, w)) {
      titled = w;
      break;
    }
  }
  const std::optional<Window> chosen = titled ? titled : untitled;
  if (!chosen) return unexpected("no visible window for process id " + std::to_string(pid));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *chosen;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager-like tool: the user asked for it
  event.xclient.data.l[1] = CurrentTime;
  // The event goes to the root window with these masks because that is where a window manager
  // listens for such requests.
  if (!XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event)) {
    return unexpected("the OS did not bring the window of process id " + std::to_string(pid) + " to the front");
  }
  XFlush(d);
  return {};
}

}  // namespace orvane::daw
