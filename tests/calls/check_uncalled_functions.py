#!/usr/bin/env python3
"""Fails when a function of the program is called by nothing but tests.

Every function defined in the program's own C++ files (everything but tests,
test fakes under testing/, benchmarks and fuzz targets) and every function the
page exports (`export function` or `export const name = (...) =>` under
frontend/src) must be named somewhere else in the program's own files: a
call, a pointer taken, an entry of a command table. A name counts as used
when it stands anywhere outside the places that declare or define it, so a
name shared by two functions hides both (the check errs towards silence,
never towards a false alarm). Comments and string literals are left out.

A function the program keeps for its tests alone is a test seam: its name ends
in "_for_tests" (or "ForTests" in the page), or it is named, with its reason,
in SEAMS, as is one that only a library or a host calls back. The functions
found uncalled when the check came in are listed in known_uncalled.txt beside
it, each to get its caller or go; the check fails on a function that is in
neither list, and on an entry of either list that is no longer defined or is
called after all, so both lists only shrink.

Usage: check_uncalled_functions.py <source root> [--known <file>]
       check_uncalled_functions.py <source root> --expect <file>
The second form passes only when the uncalled names are exactly the lines of
<file>, in order: the check's own test against a small tree.
"""
import os
import re
import sys

# Names the program defines for its tests, or that only a library calls.
SEAMS = {
    "main": "the process entry",
    "ReaperPluginEntry": "the DAW host loads the extension through it",
    "reaper_orvane_build_info": "exported for the DAW host and for people who inspect the library",
    "webkit_web_extension_initialize": "WebKit loads the page heap module into each page process through it",
    "get_character": "the JSON library's lexer reads its input through it",
    "sink_it_": "the logging library's sink interface",
    "flush_": "the logging library's sink interface",
    "underflow": "the standard stream buffer's interface",
    "try_lock": "FairGate's Lockable shape; a test sees with it whether a writer could enter",
    "readers_waiting": "a test waits until a reader queues behind a writer",
    "rebuild_all": "tests and benchmarks build their index in place; the program builds beside it",
}
SEAM_SUFFIXES = ("_for_tests", "ForTests")

SKIPPED_FOLDERS = {".git", ".cache", "node_modules", "tests", "testing", "bench", "fuzz", "dist"}
SKIPPED_PATHS = {"tests", "frontend/tests"}
CPP_ENDINGS = (".h", ".hpp", ".cpp", ".cc")
TS_ENDINGS = (".ts",)

# Words that stand before "(" without naming a function.
NOT_NAMES = {
    "if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
    "static_assert", "noexcept", "throw", "new", "delete", "operator", "defined", "typeid",
    "alignas", "requires", "co_return", "co_await", "co_yield", "static_cast", "const_cast",
    "reinterpret_cast", "dynamic_cast", "function", "constructor", "super", "typeof", "await",
    "async", "void", "import", "export",
}
# Words after which "name(" is a call or a value, never a declaration.
NOT_TYPES = {"return", "else", "case", "do", "throw", "co_return", "new", "delete", "not", "and",
             "or", "await", "typeof", "in", "of", "yield", "goto"}
# What may stand between a parameter list and the body of a definition.
QUALIFIERS = {"const", "noexcept", "override", "final", "volatile", "mutable", "&", "&&"}

ATTRIBUTE = re.compile(r"__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)")
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|&&|\S")


def strip(text):
    """The text with comments, strings and characters blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "#" and text[text.rfind("\n", 0, i) + 1:i].strip() == "":
            # A preprocessor line, with its continuations: its names are no
            # calls, and it must not look like the start of a declaration.
            j = i
            while True:
                j = text.find("\n", j)
                if j < 0 or text[j - 1] != "\\":
                    break
                j += 1
            j = n if j < 0 else j
            directive = text[i:j]
            # A macro's body may call functions: it stays, as a statement.
            body = re.sub(r"^#\s*define\s+\w+(\([^)]*\))?", "", directive) if re.match(r"#\s*define\b", directive) else ""
            out.append(";" + body.replace("\\\n", "\n") + ";" + "\n" * (text.count("\n", i, j) - body.count("\n")))
            i = j
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i + 2)
            delim = text[i + 2:k] if k >= 0 else ""
            end = text.find(")" + delim + '"', k)
            end = n if end < 0 or k < 0 else end + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'`":
            j = i + 1
            inner = []  # a template's ${...} pieces are code
            while j < n and text[j] != c:
                if text[j] == "\\":
                    j += 1
                elif text[j] == "\n" and c != "`":
                    break
                elif c == "`" and text.startswith("${", j):
                    depth, k = 0, j + 1
                    while k < n:
                        depth += text[k] == "{"
                        depth -= text[k] == "}"
                        if depth == 0:
                            break
                        k += 1
                    inner.append(strip(text[j + 2:k]))
                    j = k
                j += 1
            out.append(c + c + " " + " ; ".join(inner) + " " + "\n" * (text.count("\n", i, j) - sum(p.count("\n") for p in inner)))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def program_files(root):
    for folder, subfolders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        rel = "" if rel == "." else rel
        subfolders[:] = sorted(
            s for s in subfolders
            if s not in SKIPPED_FOLDERS and not s.startswith("build")
            and os.path.join(rel, s) not in SKIPPED_PATHS)
        for name in sorted(files):
            path = os.path.join(rel, name)
            if name.endswith(CPP_ENDINGS):
                yield path, "cpp"
            elif name.endswith(TS_ENDINGS) and path.startswith("frontend/src/") and not name.endswith(".d.ts"):
                yield path, "ts"


def tokens_with_lines(text):
    line = 1
    pos = 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", pos, m.start())
        pos = m.start()
        yield m.group(0), line


def matching(tokens, i, open_, close):
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j][0] == open_:
            depth += 1
        elif tokens[j][0] == close:
            depth -= 1
            if depth == 0:
                return j
    return len(tokens) - 1


def declares(tokens, k):
    """True when tokens[k] ends a return type that starts a statement: every
    token back to the statement's start is part of a type ("a && f(x);" and
    "x = f(y);" are calls, "Foo&& f(int);" a declaration)."""
    if k < 0 or not (re.match(r"[A-Za-z_]", tokens[k][0]) or tokens[k][0] in (">", "*", "&", "&&", "]")):
        return False
    angle = 0
    words = 0
    previous_word = False
    while k >= 0:
        t = tokens[k][0]
        if t in (";", "{", "}") or (t == ":" and k > 0 and tokens[k - 1][0] in ("public", "private", "protected")):
            return words > 0
        if t == ">":
            angle += 1
        elif t == "<":
            if angle == 0:
                return False
            angle -= 1
        elif t == "," and angle == 0:
            return False
        elif re.match(r"[A-Za-z_]", t):
            if t in NOT_TYPES:
                return False
            if previous_word and angle == 0 and t not in SPECIFIERS and tokens[k + 1][0] not in SPECIFIERS:
                # two names side by side outside a template: "Type name" is
                # fine only as the declaration's own pair, seen at the start
                pass
            words += 1
            previous_word = True
            k -= 1
            continue
        elif t in ("::", "*", "&", "&&", "[", "]", ",", "(", ")", '"') or re.match(r"\d", t):
            if t in ("(", ")") and angle == 0:
                return False
        else:
            return False
        previous_word = False
        k -= 1
    return words > 0


SPECIFIERS = {"static", "inline", "virtual", "constexpr", "explicit", "friend", "extern", "consteval",
              "const", "unsigned", "signed", "long", "short", "typename", "template", "nodiscard"}


def cpp_sites(tokens):
    """(index, kind) of each name that a declaration or definition stands at."""
    sites = {}
    for i in range(1, len(tokens) - 1):
        name = tokens[i][0]
        if tokens[i + 1][0] != "(" or not re.match(r"[A-Za-z_]", name) or name in NOT_NAMES:
            continue
        if name.isupper():  # a macro
            continue
        before = tokens[i - 1][0]
        qualified = before == "::"
        if qualified:
            if i < 2 or not re.match(r"[A-Za-z_]", tokens[i - 2][0]):
                continue
            owner = tokens[i - 2][0]
            if owner == name or (i >= 3 and tokens[i - 3][0] == "~"):
                continue  # a constructor or destructor
            before = tokens[i - 3][0] if i >= 3 else ";"
        if before == "~":
            continue
        if not declares(tokens, i - 3 if qualified else i - 1):
            continue
        close = matching(tokens, i + 1, "(", ")")
        j = close + 1
        while j < len(tokens) and tokens[j][0] in QUALIFIERS:
            j += 1
        if j < len(tokens) and tokens[j][0] == "->":
            while j < len(tokens) and tokens[j][0] not in ("{", ";", "="):
                j += 1
        nxt = tokens[j][0] if j < len(tokens) else ";"
        if nxt == "{" or (nxt == ":" and not qualified and False):
            sites[i] = "definition"
        elif nxt == ":" and qualified:
            sites[i] = "definition"  # a constructor's initialisers are excluded above
        elif nxt == ";" or (nxt == "=" and j + 1 < len(tokens) and tokens[j + 1][0] in ("0", "default", "delete")):
            sites[i] = "declaration"
    return sites


def ts_sites(tokens):
    sites = {}
    for i in range(1, len(tokens) - 1):
        before, name = tokens[i - 1][0], tokens[i][0]
        if before == "function" and i >= 2 and tokens[i - 2][0] == "export":
            sites[i] = "definition"
        elif before == "const" and i >= 2 and tokens[i - 2][0] == "export" and tokens[i + 1][0] == "=":
            k = i + 2
            if k < len(tokens) and tokens[k][0] == "async":
                k += 1
            if k < len(tokens) and tokens[k][0] == "(":
                close = matching(tokens, k, "(", ")")
                nxt = tokens[close + 1][0] if close + 1 < len(tokens) else ""
                if nxt in ("=", ":"):  # "=>" tokenises as "=" ">"; ":" a return type
                    sites[i] = "definition"
    return sites


def uncalled(root):
    defined = {}  # (language, name) -> first "path:line"
    used = {}     # (language, name) -> count of other occurrences
    for path, language in program_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = ATTRIBUTE.sub(" ", strip(f.read()))
            tokens = list(tokens_with_lines(text))
        sites = cpp_sites(tokens) if language == "cpp" else ts_sites(tokens)
        for i, (token, line) in enumerate(tokens):
            if not re.match(r"[A-Za-z_]", token):
                continue
            key = (language, token)
            kind = sites.get(i)
            if kind == "definition":
                defined.setdefault(key, f"{path}:{line}")
            elif kind is None:
                used[key] = used.get(key, 0) + 1
    def place(item):
        path, line = item[0].rsplit(":", 1)
        return path, int(line)

    found = sorted(((where, name) for (language, name), where in defined.items()
                   if not used.get((language, name)) and name not in SEAMS
                   and not name.endswith(SEAM_SUFFIXES)), key=place)
    seam_faults = []
    for name in sorted(SEAMS):
        keys = [k for k in defined if k[1] == name]
        if not keys:
            seam_faults.append(f"seam {name}: no longer defined; take it off the list")
        elif any(used.get(k) for k in keys):
            seam_faults.append(f"seam {name}: called by the program now; take it off the list")
    return [f"{where} {name}" for where, name in found], seam_faults


def read_known(path):
    """name -> file of each known uncalled function."""
    known = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                where, name = line.split()
                known[name] = where
    return known


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    root = args[0]
    lines, seam_faults = uncalled(root)
    if "--expect" in args:
        with open(args[args.index("--expect") + 1], encoding="utf-8") as f:
            want = [l.rstrip("\n") for l in f if l.strip()]
        if lines != want:
            print("uncalled functions found:\n  " + "\n  ".join(lines))
            print("expected:\n  " + "\n  ".join(want))
            return 1
        return 0
    known = read_known(args[args.index("--known") + 1]) if "--known" in args else {}
    faults = list(seam_faults)
    seen = set()
    for line in lines:
        where, name = line.split()
        if known.get(name) == where.split(":")[0]:
            seen.add(name)
            continue
        faults.append(f"{line}: defined by the program and called only by tests or not at all; "
                      "call it, remove it, or name it as a test seam (SEAMS, with its reason)")
    for name in sorted(set(known) - seen):
        faults.append(f"known uncalled {name} ({known[name]}): called or gone now; "
                      "take it off known_uncalled.txt")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
