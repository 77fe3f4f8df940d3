#!/usr/bin/env python3
"""Fails when a C++ file includes a header of a layer above its own.

Every `#include "<folder>/<file>"` is matched to the header it names in some
component's `include/` or `testing/` folder; both files are given the layer of
the longest folder of LAYERS their path starts with. A file may include from
its own layer and the layers listed before it, never from one after it. Tests
count as part of the component they sit in. A source file in no layer fails
the check too, so new code has to be given its place.

Usage: check_include_layers.py <source root>
       check_include_layers.py <source root> --expect <file>
The second form passes only when the upward includes are exactly the lines of
<file>, in order: the check's own test against a small tree.
"""
import os
import re
import sys

# Lowest first. docs/architecture.md draws the same chain.
LAYERS = [
    ["base", "tests/support", "reaper-ext", "frontend"],
    ["audio-core", "search-index"],
    ["app/platform"],
    ["app/infra"],
    ["app/shell/core"],
    ["app/domain"],
    ["app/shell"],
    ["app/daw", "app/mcp"],
    ["app/startup"],
    ["app/scratch_cli"],
    ["app/commands"],
    ["app/cli"],
    ["app/assembly", "orvane-mcp"],
    ["app/main.cpp", "app/wiring.cpp", "app/entry_main.cpp", "bench", "fuzz", "tests",
     "frontend/tests"],
]

# Build trees (build, build-asan, ...) sit at the top of the source root.
SKIPPED_FOLDERS = {".git", ".cache", "node_modules"}
SKIPPED_PATHS = {"tests/layers/fixture"}
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+/[^"]+)"')


def layer_of(path):
    best = None
    for rank, folders in enumerate(LAYERS):
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > len(best[1]):
                    best = (rank, folder)
    return best


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        rel = "" if rel == "." else rel
        subfolders[:] = sorted(
            s for s in subfolders
            if s not in SKIPPED_FOLDERS and not (rel == "" and s.startswith("build"))
            and os.path.join(rel, s) not in SKIPPED_PATHS)
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(rel, name)


def header_homes(files):
    """The files each include path can name: "<folder>/<file>" below include/ or testing/."""
    homes = {}
    for path in files:
        parts = path.split("/")
        for i, part in enumerate(parts[:-2]):
            if part in ("include", "testing"):
                homes.setdefault("/".join(parts[i + 1:]), []).append(path)
    return homes


def upward_includes(root):
    files = list(source_files(root))
    homes = header_homes(files)
    found = []
    for path in files:
        own = layer_of(path)
        if own is None:
            found.append(f"{path}: in no layer")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in homes:
                    continue
                targets = [(layer_of(t), t) for t in homes[match.group(1)]]
                targets = [(layer, t) for layer, t in targets if layer is not None]
                if not targets:
                    continue
                (rank, folder), target = min(targets)
                if rank > own[0]:
                    found.append(f'{path}:{number}: "{match.group(1)}" is in {folder} (layer {rank}), '
                                 f"above {own[1]} (layer {own[0]})")
    return found


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 3) or (len(args) == 3 and args[1] != "--expect"):
        print(__doc__.strip().split("Usage: ")[1], file=sys.stderr)
        return 2
    found = upward_includes(args[0])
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
        print(f"{len(found)} include(s) run up the layers", file=sys.stderr)
        return 1
    print("every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
