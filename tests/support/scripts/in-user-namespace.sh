#!/bin/sh
# Runs a test program as root of a user namespace of its own, with a mount
# namespace of its own, so its cases that mount a tmpfs run where the user has
# no right to mount. Ends with 77 (skipped) where no such namespace can be made.
if ! unshare -Urm true 2>/dev/null; then
  echo "in-user-namespace: no user namespace can be made here (unshare -Urm failed)" >&2
  exit 77
fi
exec unshare -Urm "$@"
