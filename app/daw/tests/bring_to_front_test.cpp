// Bringing the DAW to the front: the test plays the window manager on an X
// server (it holds the root window's redirect, so the request reaches it) and
// checks which window was asked for; on Wayland the failure says why.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "daw/bring_to_front.h"

namespace orvane::daw {
namespace {

TEST(DawFocus, WaylandIsAClearFailure) {
  const char* before = std::getenv("WAYLAND_DISPLAY");
  const std::string kept = before ? before : "";
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  auto r = bring_to_front(4242);
  if (before) ::setenv("WAYLAND_DISPLAY", kept.c_str(), 1); else ::unsetenv("WAYLAND_DISPLAY");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "bringing another program's window to the front is not possible on Wayland");
}

class BringToFront : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"))) {
      GTEST_SKIP() << "no X display";
    }
    d = XOpenDisplay(nullptr);
    if (!d) {
      // The run's own virtual display is there to be used: not opening it fails.
      if (const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY"); flag && std::string_view(flag) == "1") {
        FAIL() << "the X display " << display << " cannot be opened";
      }
      GTEST_SKIP() << "the X display cannot be opened";
    }
    root = DefaultRootWindow(d);
    XSync(d, False);
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  Window window(std::uint32_t pid, const char* title) {
    Window w = XCreateSimpleWindow(d, root, 0, 0, 100, 100, 0, 0, 0);
    unsigned long value = pid;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    if (title) XStoreName(d, w, title);
    XMapWindow(d, w);
    return w;
  }
  void set_root(const char* name, std::vector<Window> windows) {
    std::vector<unsigned long> values(windows.begin(), windows.end());
    XChangeProperty(d, root, XInternAtom(d, name, False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
  }
  // The window an activation request named, as the window manager sees it.
  std::optional<Window> requested() {
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    for (int turns = 0; turns < 200; ++turns) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == active) return e.xclient.window;
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 50);
    }
    return std::nullopt;
  }
  Display* d = nullptr;
  Window root = 0;
};

TEST_F(BringToFront, TheFirstTitledTopLevelWindowOfTheProcessIsAskedFor) {
  const Window other = window(1111, "Another program");
  const Window untitled = window(4242, nullptr);
  const Window titled = window(4242, "REAPER");
  set_root("_NET_CLIENT_LIST", {other, untitled, titled});
  XSelectInput(d, root, SubstructureRedirectMask);
  XSync(d, False);
  auto r = bring_to_front(4242);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(requested(), titled);

  auto none = bring_to_front(999);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no visible window for process id 999");

  // Already in front: nothing to ask.
  set_root("_NET_ACTIVE_WINDOW", {titled});
  XSync(d, False);
  EXPECT_TRUE(bring_to_front(4242));
}

TEST_F(BringToFront, ARootWithoutTheWindowListSaysItCannotListThem) {
  const Window titled = window(4242, "REAPER");
  set_root("_NET_CLIENT_LIST", {titled});
  XDeleteProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False));
  XDeleteProperty(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", False));
  XSync(d, False);
  auto r = bring_to_front(4242);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "could not list the windows: the window manager publishes no _NET_CLIENT_LIST");
}

}  // namespace
}  // namespace orvane::daw
