#!/usr/bin/env bash
# Runs a test program against a private PulseAudio daemon with one null sink,
# in a runtime folder of its own, and stops the daemon afterwards.
set -euo pipefail
if ! command -v pulseaudio >/dev/null; then
  echo "pulseaudio is not installed (scripts/install-deps installs it)" >&2
  exit 1
fi
runtime=$(mktemp -d)
daemon=""
# The daemon runs as a child of this script, so stopping it also reaps it.
trap '[ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime HOME=$runtime PULSE_RUNTIME_PATH=$runtime/pulse
unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --system=false -n \
  --load="module-null-sink sink_name=orvane_test sink_properties=device.description=Orvane-Test-Sink" \
  --load="module-native-protocol-unix" --log-target=stderr --log-level=error &
daemon=$!
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null
"$@"
