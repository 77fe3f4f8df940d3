#!/usr/bin/env bash
# Servers the virtual-display wrapper starts together each take every client
# of the program run on them: several wrappers start at once, as `make test`
# starts them, each running a program that opens its display just as the only
# other client left, case after case.
# Usage: virtual-display-test.sh <under-xvfb.sh> <virtual_display_tests>
set -u
wrapper=$1
program=$2
runs=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for i in $(seq 1 $runs); do
  "$wrapper" "$program" >"$work/$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in $(seq 1 $runs); do
  wait "${pids[$((i - 1))]}"
  rc=$?
  [ "$rc" = 77 ] && exit 77  # no Xvfb here
  if [ "$rc" != 0 ]; then
    echo "run $i of $runs: exit $rc"
    cat "$work/$i.log"
    failed=1
  fi
done
exit $failed
