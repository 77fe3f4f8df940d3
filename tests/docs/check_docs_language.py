#!/usr/bin/env python3
"""README.md and docs/*.md are written in English: a line that holds Japanese
or Chinese text fails the check, unless it is a language list (a line naming
only the window's languages in their own words, as a language picker shows
them). A quoted text of the window goes in the English window's words.

Usage: check_docs_language.py <root> [--expect <file>]
With --expect, the findings must be exactly the lines of <file> (the check's
own test on a planted fixture)."""
import pathlib
import re
import sys

CJK = re.compile('[\u3000-\u303f\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]')
# The window's languages in their own words: the only CJK a language list holds.
LANGUAGE_NAMES = ('日本語', '简体中文', '繁體中文', '中文（简体）', '中文（繁體）')


def is_language_list(line: str) -> bool:
    rest = line
    for name in LANGUAGE_NAMES:
        rest = rest.replace(name, '')
    return rest != line and not CJK.search(rest)


def findings(root: pathlib.Path) -> list[str]:
    files = [root / 'README.md', *sorted((root / 'docs').glob('*.md'))]
    out = []
    for path in files:
        if not path.exists():
            continue
        for number, line in enumerate(path.read_text(encoding='utf-8').splitlines(), 1):
            if CJK.search(line) and not is_language_list(line):
                out.append(f'{path.relative_to(root)}:{number}: {line.strip()}')
    return out


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    found = findings(root)
    if len(sys.argv) > 3 and sys.argv[2] == '--expect':
        want = pathlib.Path(sys.argv[3]).read_text(encoding='utf-8').splitlines()
        if found != want:
            print('expected:', *want, 'found:', *found, sep='\n')
            return 1
        return 0
    for f in found:
        print(f'Japanese or Chinese outside a language list (write the English window\'s words): {f}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
