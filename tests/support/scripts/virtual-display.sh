#!/usr/bin/env bash
# The private virtual X server every test harness starts (under-xvfb.sh,
# app/startup/tests/window_smoke.sh, the window tests' startXvfb in
# frontend/tests/e2e/webdriver.mjs): Xvfb on a free display it picks itself,
# whose number it writes to file descriptor 3 once it takes clients. The
# script becomes the server (exec), so the caller ends it by the id of the
# process it started.
# -noreset: Xvfb otherwise resets itself each time its last client leaves, and
# drops unanswered a client whose connection came in just then (the next case
# of a test program, a program started again, a helper the test runs), which
# then cannot open the display.
# Usage: virtual-display.sh <width>x<height>x<depth>
exec Xvfb -displayfd 3 -screen 0 "${1:?usage: virtual-display.sh <width>x<height>x<depth>}" -nolisten tcp -noreset
