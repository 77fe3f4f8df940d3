// A finished scan that left audio files out because their names are not
// UTF-8 says how many and which; any other ending says nothing of names.
import { expect, test } from 'vitest';
import { gatherEnglishNotices } from './english-notices';
import type { ScanProgress } from '../../src/bridge/commands';

const messages = gatherEnglishNotices();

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
