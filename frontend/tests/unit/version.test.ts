// One version for the whole program: the build's (CMake project), the
// package's, the splash page's and the user guide's agree.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';

const root = join(__dirname, '..', '..', '..');
const read = (p: string) => readFileSync(join(root, p), 'utf8');

describe('the program version', () => {
  test('is written once and shown the same everywhere', () => {
    const cmake = /project\(orvane VERSION (\d+\.\d+\.\d+)/.exec(read('CMakeLists.txt'))?.[1];
    expect(cmake).toBeTruthy();
    expect(JSON.parse(read('frontend/package.json')).version).toBe(cmake);
    expect(read('frontend/splashscreen.html')).toContain(`Version ${cmake}<`);
    const guide = read('frontend/public/help/index.html');
    const shown = [...guide.matchAll(/Version (\d+\.\d+\.\d+)/g)].map((m) => m[1]);
    expect(shown.length).toBeGreaterThan(0);
    expect(new Set(shown)).toEqual(new Set([cmake]));
  });
});
