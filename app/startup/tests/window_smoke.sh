#!/usr/bin/env bash
# Starts the real window under a private Xvfb and checks that the front-end loads
# and takes over from the splash (it logs the hand-over through log_message once
# its commands were answered), then ends the program with SIGTERM and expects
# exit code 0, with the main page asked to write what it holds before it went.
set -u
program=$1
# Without Xvfb the test is skipped (exit 77, reported as skipped, never as
# passed); in CI the install step puts it there, so its absence is a failure.
if ! command -v Xvfb >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "Xvfb is not installed (scripts/install-deps installs it)"
    exit 1
  fi
  echo "Xvfb is not installed; skipping"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server every harness starts: it picks a free display and writes its
# number to file descriptor 3 once it takes clients.
exec 3> "$work/display"
"$here/../../../tests/support/scripts/virtual-display.sh" 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -n1 "$work/display")
[ -n "$display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

mkdir -p "$work/run" "$work/home"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY=":$display" \
  NO_AT_BRIDGE=1 ORVANE_E2E_DATA_DIR="$work/data" ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1 \
  "$program" >"$work/app.log" 2>&1 &
app_pid=$!

log="$work/data/logs/current.log"
ok=0
for _ in $(seq 1 600); do
  if grep -q "main window handed over from the splash" "$log" 2>/dev/null; then
    ok=1
    break
  fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ $ok -ne 1 ]; then
  echo "the front-end did not take over from the splash"
  cat "$work/app.log"
  exit 1
fi

kill -TERM "$app_pid"
for _ in $(seq 1 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "the program did not end after SIGTERM"
  exit 1
fi
wait "$app_pid"
code=$?
app_pid=""
[ "$code" -eq 0 ] || { echo "exit code $code"; cat "$work/app.log"; exit 1; }
grep -q "main page flushed before closing" "$log" || { echo "the main page was not asked to save before closing"; exit 1; }
[ -f "$work/data/.window-state.json" ] || { echo "window state not saved"; exit 1; }
echo "window round trip: ok"
