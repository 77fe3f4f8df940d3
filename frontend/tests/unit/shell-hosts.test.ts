// The shell's helpers each declare the narrow host they use (the shell
// satisfies it structurally), so none of them depends on the whole window
// element and each can be driven in a test by a small fake.
import { describe, expect, test } from 'vitest';
// @ts-expect-error node's own modules are not among the page's types
import { readdirSync, readFileSync } from 'node:fs';

const SRC = new URL('../../src/', import.meta.url);
const NAMES_THE_SHELL = /\bimport\s+(?:type\s+)?\{[^}]*\bAppShell\b[^}]*\}\s*from\s*['"][^'"]*app-shell['"]/;

describe('modules other than the window element', () => {
  test.each([
    ["import type { AppShell } from './app-shell';", true],
    ["import { AppShell } from '../shell/app-shell';", true],
    ["import type { AppShell, Other } from './app-shell';", true],
    ["import type { CentreHost } from './centre-view';", false],
  ])('the check reads %s as naming the shell: %s', (source, named) => {
    expect(NAMES_THE_SHELL.test(source)).toBe(named);
  });

  test('import no AppShell', () => {
    const files = (readdirSync(SRC, { recursive: true }) as string[])
      .map((f) => f.replaceAll('\\', '/'))
      .filter((f) => f.endsWith('.ts') && f !== 'shell/app-shell.ts');
    expect(files).toContain('shell/centre-view.ts');
    expect(files.filter((f) => NAMES_THE_SHELL.test(readFileSync(new URL(f, SRC), 'utf8')))).toEqual([]);
  });
});
