// A finished scan that left audio files out because their names are not
// UTF-8 says how many and which; any other ending says nothing of names.
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import type { ScanProgress } from '../../src/bridge/commands';

let messages: string[];
beforeAll(async () => {
  vi.stubGlobal('document', { documentElement: { lang: '' } });
  vi.stubGlobal('window', new EventTarget());
  const { switchLocale } = await import('../../src/i18n/localization');
  await switchLocale('en', false);
});
beforeEach(() => {
  messages = [];
  const win = new EventTarget();
  win.addEventListener('ov-notify', (e) => messages.push((e as CustomEvent<{ message: string }>).detail.message));
  vi.stubGlobal('window', win);
});
afterEach(() => vi.unstubAllGlobals());

const ended = (phase: ScanProgress['phase'], invalidNameCount?: number, invalidNames?: string[]): ScanProgress =>
  ({ libraryId: 1, phase, processed: 2, total: 2, invalidNameCount, invalidNames });

test.each([
  ['two left out', ended('done', 2, ['a/take\uFFFD.wav', 'b/\uFFFD.wav']),
    ['"Old archive": 2 files were left out because their names are not valid UTF-8. Rename them and rescan: a/take\uFFFD.wav, b/\uFFFD.wav']],
  ['one left out', ended('done', 1, ['x\uFFFD.wav']),
    ['"Old archive": 1 file was left out because its name is not valid UTF-8. Rename it and rescan: x\uFFFD.wav']],
  ['more than the record shows', ended('done', 7, ['a\uFFFD.wav']),
    ['"Old archive": 7 files were left out because their names are not valid UTF-8. Rename them and rescan: a\uFFFD.wav, …']],
  ['none left out', ended('done'), []],
  ['an error', ended('error', 3, ['y.wav']), []],
])('%s', async (_name, record, expected) => {
  const { invalidNamesNotice } = await import('../../src/trees/scan-name-notice');
  invalidNamesNotice('Old archive', record);
  expect(messages).toEqual(expected);
});
