#!/usr/bin/env bash
# scripts/test-patience: three up to a load of a hundred with the suite's own,
# then in proportion to the load the machine had before the suite, within 30.
set -euo pipefail
script=$1
failed=0
while read -r load processors want; do
  got=$("$script" "$load" "$processors")
  if [ "$got" != "$want" ]; then
    echo "load $load on $processors processors: $got, expected $want"
    failed=1
  fi
done <<'CASES'
0.00 32 3
68.00 32 3
68.50 32 4
185.00 32 7
300.00 32 10
40.00 8 3
5000.00 32 30
CASES
got=$("$script")
case "$got" in ''|*[!0-9]*) echo "this machine's factor is not a number: $got"; failed=1 ;; esac
exit $failed
