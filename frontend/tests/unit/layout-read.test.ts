// Reading the stored layout at start: whatever goes wrong, the window starts
// from the defaults as on a first launch and the log says why in one wording.
import { beforeEach, expect, test, vi } from 'vitest';

const stored: { text: unknown } = { text: null };
const warnings: string[] = [];
vi.mock('../../src/bridge/commands', () => ({
  loadLayout: () => (stored.text instanceof Error ? Promise.reject(stored.text) : Promise.resolve(stored.text)),
  saveLayout: () => Promise.resolve(),
}));
vi.mock('../../src/core/log', () => ({ logWarn: (t: string) => warnings.push(t) }));

const { readLayout } = await import('../../src/layout/persistence');

beforeEach(() => {
  warnings.length = 0;
});

test.each([
  { name: 'nothing stored', text: null, firstLaunch: true, logged: [] },
  { name: 'an empty file', text: '', firstLaunch: true, logged: [] },
  { name: 'a file that is not JSON', text: '{"leftW": 3', firstLaunch: true, logged: ['layout restore failed: '] },
  { name: 'a file that cannot be read', text: new Error('config.json 読込失敗: stream did not contain valid UTF-8'), firstLaunch: true,
    logged: ['layout restore failed: config.json 読込失敗: stream did not contain valid UTF-8'] },
  { name: 'a stored document', text: '{"__schema_version":39,"leftW":300}', firstLaunch: false, logged: [] },
])('$name', async (c) => {
  stored.text = c.text;
  const got = await readLayout();
  expect(got.firstLaunch).toBe(c.firstLaunch);
  expect(warnings.map((w) => (c.text instanceof Error ? w : w.slice(0, 'layout restore failed: '.length)))).toEqual(c.logged);
});
