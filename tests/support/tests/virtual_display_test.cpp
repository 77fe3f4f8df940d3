// What test programs do to the display their harness gave them: a case opens
// it and closes it, and the next case (or a program started again, or a
// helper) opens it at once, while no other client holds it. The harness's
// server must take every one of those clients.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None) would otherwise break its headers.
#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace {

TEST(VirtualDisplay, TakesAClientThatComesAsTheLastOneLeaves) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    // The run's own virtual display is there to be used: none is a failure.
    const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY");
    if (flag && std::string_view(flag) == "1") FAIL() << "DISPLAY is not set";
    GTEST_SKIP() << "no X display";
  }
  constexpr int kOpens = 200;
  int refused = 0;
  for (int i = 0; i < kOpens; ++i) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
      ++refused;
      continue;
    }
    XSync(d, False);
    XCloseDisplay(d);
  }
  EXPECT_EQ(refused, 0) << "opens of " << display << " refused, of " << kOpens
                        << ", each made just as the only other client had left";
}

}  // namespace
