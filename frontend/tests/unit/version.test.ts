// One version for the whole program: the build's (CMake project), the
// package's, the splash page's and the user guide's agree.
import { describe, expect, test } from 'vitest';
// @ts-expect-error node's own modules are not among the page's types
import { readFileSync } from 'node:fs';

const read = (path: string): string => readFileSync(new URL(`../../../${path}`, import.meta.url), 'utf8');

describe('the program version', () => {
  test('is written once and shown the same everywhere', () => {
    const cmake = /project\(orvane VERSION (\d+\.\d+\.\d+)/.exec(read('CMakeLists.txt'))?.[1];
    expect(cmake).toBeTruthy();
    expect(JSON.parse(read('frontend/package.json')).version).toBe(cmake);
    expect(read('frontend/splashscreen.html')).toContain(`Version ${cmake}<`);
    const shown = [...read('frontend/public/help/index.html').matchAll(/Version (\d+\.\d+\.\d+)/g)].map((m) => m[1]);
    expect(shown.length).toBeGreaterThan(0);
    expect(new Set(shown)).toEqual(new Set([cmake]));
  });
});
