#!/usr/bin/env bash
# The virtual-display wrapper passes a program only on a report of tests that
# ran: a program that writes no report fails, one that reports a test passes,
# and exit 77 stays a skip. Usage: under-xvfb-test.sh <under-xvfb.sh>
set -u
wrapper=$1
failed=0
expect() {  # name, wanted exit code, command...
  local name=$1 want=$2
  shift 2
  "$wrapper" "$@" >/dev/null 2>&1
  local got=$?
  if [ "$got" = 77 ] && [ "$want" != 77 ]; then exit 77; fi  # no Xvfb here
  if [ "$got" != "$want" ]; then
    echo "$name: exit $got, wanted $want"
    failed=1
  fi
}
report='{"tests": 1, "testsuites": [{"testsuite": [{"name": "One", "result": "COMPLETED"}]}]}'
expect "no report" 1 /bin/true
expect "a test that ran" 0 sh -c 'printf "%s\n" "$1" > "${GTEST_OUTPUT#json:}"' sh "$report"
expect "skipped" 77 sh -c 'exit 77'
exit $failed
