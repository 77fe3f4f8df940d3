// Where the native layer goes on without what it asked for, it says so once in
// the log and carries on with its default.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { useTransportForTests } from '../../src/bridge/bridge';
import { initPlayEndEpoch, nextPlayEndSeq } from '../../src/bridge/commands';
import { coerceCollectionIoPrefs } from '../../src/bridge/preference-commands';

let warnings: string[];
beforeEach(() => {
  warnings = [];
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useTransportForTests({
    invoke: (name, args) => {
      if (name === 'log_message' && args.level === 'warn') warnings.push(String(args.message));
      return name === 'begin_play_end_epoch' ? Promise.reject('no engine') : Promise.resolve(null);
    },
    listen: () => () => {},
  });
});

describe('the play-end epoch', () => {
  test('a failed fetch is warned of and playing goes on unstamped', async () => {
    await initPlayEndEpoch();
    expect(warnings).toEqual(['[renderer] 再生終端の世代を取得できませんでした (版なしで続行): no engine']);
    expect(nextPlayEndSeq()).toBeNull();
  });
});

describe('the collection-file preferences', () => {
  const notJson = '[renderer] collection_io_prefs の JSON 解析に失敗しました (既定値で続行): ';
  const notRecord = '[renderer] collection_io_prefs がオブジェクトではありません (既定値で続行)';
  const cases: Array<[string, string, Record<string, unknown> | null, string | null]> = [
    ['cut-off text', '{"precision":', null, notJson],
    ['a list', '[1, 2]', null, notRecord],
    ['null', 'null', null, notRecord],
    ['a number', '3', null, notRecord],
    ['a record', '{"precision":"size","lastOvcolDir":"/c"}', { precision: 'size', lastOvcolDir: '/c' }, null],
  ];
  test.each(cases)('%s', (_what, text, value, warning) => {
    expect(coerceCollectionIoPrefs(text)).toEqual(value);
    expect(warnings.length).toBe(warning ? 1 : 0);
    if (warning) expect(warnings[0].startsWith(warning)).toBe(true);
  });
});
