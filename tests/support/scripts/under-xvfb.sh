#!/usr/bin/env bash
# Runs a command on a private virtual X server and returns its exit code.
# Xvfb picks a free display itself (-displayfd) and names it once it is up, so
# tests that run at the same time never race for one display number (as
# `xvfb-run -a` does, whose loser then runs without a server). The server is
# the one every harness starts (virtual-display.sh).
# Without Xvfb: exit 77 (reported as skipped), or 1 in CI, where the install
# step provides it.
set -u
if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed (scripts/install-deps installs it)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
exec 3> "$work/display"
"$here/virtual-display.sh" 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 150); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -n1 "$work/display")
if [ -z "$display" ]; then
  echo "Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
# The display is this run's own: a test that cannot use it fails rather than
# skips (ORVANE_PRIVATE_DISPLAY), and a GoogleTest program whose cases all
# skipped, that ran none, or that wrote no report at all (not a test program,
# or one that ended before its report), fails too, so the run cannot pass
# having tested nothing. Exit 77 stays a skip.
report="$work/report.json"
DISPLAY=":$display" ORVANE_PRIVATE_DISPLAY=1 GTEST_OUTPUT="json:$report" "$@"
rc=$?
if [ "$rc" = 0 ] && [ ! -s "$report" ]; then
  echo "under-xvfb: the program wrote no test report"
  exit 1
fi
if [ "$rc" = 0 ]; then
  if grep -q '"result": "SKIPPED"' "$report"; then
    echo "under-xvfb: tests skipped on the virtual display:"
    grep -B4 '"result": "SKIPPED"' "$report" | grep '"name"'
    exit 1
  fi
  if grep -m1 '"tests":' "$report" | grep -q '"tests": 0,'; then
    echo "under-xvfb: no test ran on the virtual display"
    exit 1
  fi
fi
exit $rc
