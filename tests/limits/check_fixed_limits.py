#!/usr/bin/env python3
"""Fails when an outer time limit of the test suite is a fixed number.

Every limit is to be a quiet machine's time times the suite's patience factor
(cmake/testing.cmake, tests/support/patience.mjs), so that it follows the load
as the waits inside the tests do. Found as fixed:
- in the CMake files, a TIMEOUT or DISCOVERY_TIMEOUT given a number in
  set_tests_properties, set_property, gtest_discover_tests or add_test, a
  --timeout given a number, and a gtest_discover_tests that leaves its
  DISCOVERY_TIMEOUT out (orvane_add_test's TIMEOUT is a quiet machine's time,
  which the function multiplies, and is not looked at);
- in a Makefile, ctest's --timeout given a number;
- a Vitest configuration whose test block leaves testTimeout, hookTimeout or
  teardownTimeout out (Vitest's own 5 s, 10 s and 10 s then hold) or gives
  one a number;
- in the JavaScript of the test harnesses, a `timeout:` given a number, a
  Playwright browser launched without one (its own 30 s then holds), and the
  MCP SDK's client taken as it is (a fixed minute a request) rather than
  through tests/mcp/patient_client.mjs.

Usage: check_fixed_limits.py <source root>
       check_fixed_limits.py <source root> --expect <file>
       check_fixed_limits.py --tests-of <ctest> <build tree>
The second form passes only when the findings are exactly the lines of
<file>, in order: the check's own test against a small tree. The third fails
each test of a configured tree that has no TIMEOUT of its own (CTest's
default, which no factor moves, would hold), a program's stand-in for its
cases before it is built left aside.
"""
import json
import os
import re
import subprocess
import sys

# Build trees (build, build-asan, ...) sit at the top of the source root.
SKIPPED_FOLDERS = {".git", ".cache", "node_modules"}
SKIPPED_PATHS = {"tests/limits/fixture"}
HARNESS_FOLDERS = ("tests/mcp/", "tests/support/", "frontend/tests/")

CMAKE_COMMANDS = {"set_tests_properties", "set_property", "gtest_discover_tests", "add_test"}
CMAKE_LIMITS = {"TIMEOUT", "DISCOVERY_TIMEOUT", "--timeout"}
NUMBER = re.compile(r"^\d+(\.\d+)?$")
MAKE_TIMEOUT = re.compile(r"\bctest\b.*--timeout[ =](\d+)\b")
JS_TIMEOUT = re.compile(r"\btimeout\s*:\s*\d")
JS_LAUNCH = re.compile(r"\.launch\(\{([^}]*)\}")
SDK_CLIENT = re.compile(r"import\s*\{[^}]*\bClient\b[^}]*\}\s*from\s*'@modelcontextprotocol/sdk/client/index\.js'")
PATIENT_CLIENT = "tests/mcp/patient_client.mjs"
VITEST_KEYS = ("testTimeout", "hookTimeout", "teardownTimeout")


def files_under(root):
    for folder, subfolders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        rel = "" if rel == "." else rel
        subfolders[:] = sorted(
            s for s in subfolders
            if s not in SKIPPED_FOLDERS and not (rel == "" and s.startswith("build"))
            and os.path.join(rel, s) not in SKIPPED_PATHS)
        for name in sorted(files):
            yield os.path.join(rel, name)


def cmake_tokens(text):
    """(line, token) for every word and parenthesis, comments left out."""
    for number, line in enumerate(text.splitlines(), 1):
        line = re.sub(r'"[^"]*"', '""', line)
        line = line.split("#", 1)[0]
        for token in re.findall(r"[()]|[^\s()]+", line):
            yield number, token


def cmake_findings(path, text):
    found = []
    tokens = list(cmake_tokens(text))
    i = 0
    while i < len(tokens):
        number, token = tokens[i]
        if token.lower() in CMAKE_COMMANDS and i + 1 < len(tokens) and tokens[i + 1][1] == "(":
            depth, j, discovery = 0, i + 1, False
            while j < len(tokens):
                if tokens[j][1] == "(":
                    depth += 1
                elif tokens[j][1] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                elif tokens[j][1] in CMAKE_LIMITS and j + 1 < len(tokens) and NUMBER.match(tokens[j + 1][1]):
                    found.append(f"{path}:{tokens[j][0]}: {token} sets {tokens[j][1]} {tokens[j + 1][1]}, a fixed limit")
                discovery = discovery or tokens[j][1] == "DISCOVERY_TIMEOUT"
                j += 1
            if token.lower() == "gtest_discover_tests" and not discovery:
                found.append(f"{path}:{number}: gtest_discover_tests sets no DISCOVERY_TIMEOUT, so its fixed 5 s holds")
            i = j
        i += 1
    return found


def make_findings(path, text):
    return [f"{path}:{number}: ctest --timeout {match.group(1)}, a fixed limit"
            for number, line in enumerate(text.splitlines(), 1)
            if (match := MAKE_TIMEOUT.search(line)) and not line.lstrip().startswith("#")]


def vitest_findings(path, text):
    found = []
    for key in VITEST_KEYS:
        match = re.search(rf"\b{key}\s*:\s*([^,\n}}]+)", text)
        if not match:
            found.append(f"{path}: sets no {key}, so Vitest's own fixed one holds")
        elif NUMBER.match(match.group(1).strip().replace("_", "")):
            number = text.count("\n", 0, match.start()) + 1
            found.append(f"{path}:{number}: {key} {match.group(1).strip()}, a fixed limit")
    return found


def js_findings(path, text):
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("//"):
            continue
        if JS_TIMEOUT.search(line):
            found.append(f"{path}:{number}: {line.strip()[:80]}: a fixed timeout")
        if (launch := JS_LAUNCH.search(line)) and "timeout" not in launch.group(1):
            found.append(f"{path}:{number}: a browser launched with Playwright's own fixed timeout")
        if SDK_CLIENT.search(line) and path != PATIENT_CLIENT:
            found.append(f"{path}:{number}: the MCP SDK's client with its fixed minute a request")
    return found


def fixed_limits(root):
    found = []
    for path in files_under(root):
        name = os.path.basename(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            read = f.read
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                found += cmake_findings(path, read())
            elif name == "Makefile" or name.endswith(".mk"):
                found += make_findings(path, read())
            elif re.match(r"(vite|vitest)\.config\.[cm]?[jt]s$", name):
                found += vitest_findings(path, read())
            elif path.startswith(HARNESS_FOLDERS) and name.endswith((".mjs", ".js", ".ts")):
                found += js_findings(path, read())
    return found


def tests_without_limit(ctest, build):
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    return [f"{test['name']}: no TIMEOUT, so CTest's default holds"
            for test in json.loads(listing)["tests"]
            if not test["name"].endswith("_NOT_BUILT")
            and not any(p["name"] == "TIMEOUT" for p in test.get("properties", []))]


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "--tests-of":
        found = tests_without_limit(args[1], args[2])
        for line in found:
            print(line)
        if found:
            print(f"{len(found)} test(s) without a limit of their own", file=sys.stderr)
            return 1
        print("every test has a limit of its own")
        return 0
    if len(args) not in (1, 3) or (len(args) == 3 and args[1] != "--expect"):
        print(__doc__.strip().split("Usage: ")[1], file=sys.stderr)
        return 2
    found = fixed_limits(args[0])
    if len(args) == 3:
        with open(args[2], encoding="utf-8") as text:
            expected = [line.rstrip("\n") for line in text if line.strip()]
        if found == expected:
            return 0
        print("expected:", *expected, "found:", *found, sep="\n")
        return 1
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} limit(s) do not follow the patience factor", file=sys.stderr)
        return 1
    print("every outer limit follows the patience factor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
