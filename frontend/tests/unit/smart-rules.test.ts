// Smart collection rules: rows to stored conditions and back, format filters
// as rules, the query document, preview labels and saved templates.
import { describe, expect, it } from 'vitest';
import {
  buildSmartQueryJson, BUILTIN_TEMPLATES, conditionFromDraft, defaultDraft, draftFromCondition, editorInitFromQuery, emptyInit,
  formatFiltersToRules, newUserTemplateId, parseUserTemplates, previewLabel, withDateMode, withEdit, withOperator,
  type SmartCondition, type SmartRuleDraft,
} from '../../src/smart/smart-rules';

const midnight = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();
const draft = (field: string, patch: Partial<SmartRuleDraft>) => withEdit(defaultDraft(field), patch);

describe('conditionFromDraft', () => {
  it.each([
    ['duration range in seconds', draft('duration', { operator: 'between', raw: '1.5', rawMax: '3' }), { type: 'numberRange', min: 1500, max: 3000 }],
    // Seconds to the whole millisecond a length is held in, as the program takes them.
    ['a duration times 1000 a hair short of its millisecond', draft('duration', { operator: 'lte', raw: '2.01' }), { type: 'number', value: 2010 }],
    ['a duration with a part of a millisecond', draft('duration', { operator: 'gte', raw: '2.0106' }), { type: 'number', value: 2010 }],
    ['size in MB', draft('size', { operator: 'gte', raw: ' 0.5 ' }), { type: 'number', value: 524288 }],
    ['rating list with blanks', draft('rating', { operator: 'in', raw: '1, 3, ,5' }), { type: 'numberList', value: [1, 3, 5] }],
    ['loop flag', draft('hasLoop', { bool: false }), { type: 'boolean', value: false }],
    ['formats in selection order', draft('fileType', { enums: ['flac', 'wav'] }), { type: 'stringList', value: ['flac', 'wav'] }],
    ['untagged choice', draft('untagged', { raw: 'ucs' }), { type: 'stringList', value: ['ucs'] }],
    ['relative days', draft('modifiedAt', { operator: 'gte', raw: '3' }), { type: 'relativeDays', value: 3 }],
    ['after a day: its end', draft('modifiedAt', { operator: 'gt', dateMode: 'absolute', raw: '2024-05-01' }), { type: 'date', value: midnight(2024, 5, 1) + 86399999 }],
    ['before a day: its midnight', draft('modifiedAt', { operator: 'lt', dateMode: 'absolute', raw: '2024-05-01' }), { type: 'date', value: midnight(2024, 5, 1) }],
    ['date range to the end of the last day', draft('scannedAt', { operator: 'between', dateMode: 'absolute', raw: '2024-05-01', rawMax: '2024-05-02' }),
      { type: 'dateRange', min: midnight(2024, 5, 1), max: midnight(2024, 5, 2) + 86399999 }],
  ])('%s', (_, d, value) => {
    const r = conditionFromDraft(d);
    expect(r.ok && r.condition.value).toEqual(value);
  });

  it.each([
    ['unknown field', draft('bogus', {}), '不明な項目です'],
    ['operator not allowed', draft('hasLoop', { operator: 'lt' }), 'この演算子は使えません'],
    ['no format chosen', draft('fileType', { enums: [] }), '種類を 1 つ以上選んでください'],
    ['unknown format', draft('fileType', { enums: ['exe'] }), '種類を 1 つ以上選んでください'],
    ['choice outside the list', draft('untagged', { raw: 'x' }), '選択肢から選んでください'],
    ['empty number', draft('sampleRate', { raw: ' ' }), '数値を入力してください'],
    ['reversed range', draft('duration', { operator: 'between', raw: '3', rawMax: '1' }), '範囲の開始は終了以下にしてください'],
    ['rating list out of range', draft('rating', { operator: 'in', raw: '1, 6' }), '0 から 5 までの整数を入力してください'],
    ['not a number in a list', draft('channels', { operator: 'notIn', raw: '2, x' }), '数値をカンマ区切りで 1 つ以上入力してください'],
    ['fractional bit depth', draft('bitDepth', { raw: '24.5' }), '8 から 64 までの整数を入力してください'],
    ['range bound out of range', draft('channels', { operator: 'between', raw: '1', rawMax: '9' }), '1 から 8 までの整数を入力してください'],
    ['relative between', draft('modifiedAt', { operator: 'between', raw: '3' }), '日付を入力してください'],
    ['zero days', draft('modifiedAt', { raw: '0' }), '日数を 1 以上の整数で入力してください'],
    ['a malformed date', draft('modifiedAt', { dateMode: 'absolute', raw: '2024-5-1' }), '日付を入力してください'],
  ])('%s is refused', (_, d, error) => {
    expect(conditionFromDraft(d)).toEqual({ ok: false, error });
  });
});

describe('draftFromCondition', () => {
  const odd: SmartCondition = { field: 'modifiedAt', operator: 'gte', value: { type: 'date', value: midnight(2024, 5, 1) + 12345 } };
  it.each([
    ['a date not at a day boundary re-saves as stored', odd, true],
    ['every built-in template condition', null, true],
    ['an operator the field lacks falls back and is not pristine', { field: 'rating', operator: 'between', value: { type: 'number', value: 4 } }, false],
    ['a choice list of two is not pristine', { field: 'untagged', operator: 'eq', value: { type: 'stringList', value: ['ucs', 'all'] } }, false],
  ] as Array<[string, SmartCondition | null, boolean]>)('%s', (_, c, pristine) => {
    const conditions = c ? [c] : BUILTIN_TEMPLATES.flatMap((t) => t.conditions);
    for (const cond of conditions) {
      const d = draftFromCondition(cond);
      expect(!!d.pristine).toBe(pristine);
      if (pristine) expect(conditionFromDraft(d)).toEqual({ ok: true, condition: cond });
    }
  });

  it('shows stored units as the editor edits them', () => {
    const d = draftFromCondition({ field: 'duration', operator: 'between', value: { type: 'numberRange', min: 1500, max: 180000 } });
    expect([d.raw, d.rawMax]).toEqual(['1.5', '180']);
    expect(draftFromCondition({ field: 'size', operator: 'in', value: { type: 'numberList', value: [1048576, 524288] } }).raw).toBe('1, 0.5');
  });

  it('any edit drops the stored form', () => {
    expect(withEdit(draftFromCondition(odd), { raw: '2024-05-01' }).pristine).toBeUndefined();
  });
});

describe('draft edits', () => {
  const now = () => midnight(2025, 3, 9) + 5000;
  it('choosing "between" on a relative date row switches to dates, today in both boxes', () => {
    const d = withOperator(defaultDraft('modifiedAt'), 'between', now);
    expect([d.dateMode, d.raw, d.rawMax]).toEqual(['absolute', '2025-03-09', '2025-03-09']);
    expect(conditionFromDraft(d).ok).toBe(true);
  });

  it('switching the date mode resets the values', () => {
    expect(withDateMode(defaultDraft('scannedAt'), 'absolute', now)).toMatchObject({ raw: '2025-03-09', rawMax: '' });
    expect(withDateMode(draft('scannedAt', { dateMode: 'absolute', raw: 'x', rawMax: 'y' }), 'relative', now)).toMatchObject({ raw: '7', rawMax: '' });
  });
});

describe('format filters as rules', () => {
  it.each([
    ['contiguous buckets to the open end', { lengthBuckets: ['medium', 'long', 'veryLong'] }, 'all',
      [{ field: 'duration', operator: 'gte', value: { type: 'number', value: 1000 } }], undefined],
    ['contiguous buckets', { lengthBuckets: ['long', 'short', 'medium'] }, 'all',
      [{ field: 'duration', operator: 'between', value: { type: 'numberRange', min: 1, max: 59999 } }], undefined],
    ['a gap keeps the buckets', { lengthBuckets: ['short', 'long'] }, 'all', [], { lengthBuckets: ['short', 'long'] }],
    ['"any" keeps everything', { formats: [0], ratings: [5] }, 'any', [], { formats: [0], ratings: [5] }],
    ['an unknown format code keeps the formats', { formats: [0, 9], channels: [2] }, 'all',
      [{ field: 'channels', operator: 'in', value: { type: 'numberList', value: [2] } }], { formats: [0, 9] }],
    ['other sample rates keep both', { sampleRates: [48000], sampleRateOther: true, bitDepths: ['24', '32f'] }, 'all', [],
      { sampleRateOther: true, sampleRates: [48000], bitDepths: ['24', '32f'] }],
    ['formats, bit depths, rates, loop', { formats: [1, 3], bitDepths: ['16'], sampleRates: [44100], hasLoop: false }, 'all', [
      { field: 'fileType', operator: 'in', value: { type: 'stringList', value: ['aiff', 'flac'] } },
      { field: 'bitDepth', operator: 'in', value: { type: 'numberList', value: [16] } },
      { field: 'sampleRate', operator: 'in', value: { type: 'numberList', value: [44100] } },
      { field: 'hasLoop', operator: 'eq', value: { type: 'boolean', value: false } }], undefined],
  ] as const)('%s', (_, ff, mode, rules, residual) => {
    expect(formatFiltersToRules(ff as never, mode)).toEqual(residual ? { rules, residual } : { rules });
  });
});

describe('the query document', () => {
  it('a blank query is "*", empty lists are left out, match mode always present', () => {
    expect(buildSmartQueryJson({ ...emptyInit(), query: '  ' })).toEqual({ version: 2, query: '*', matchMode: 'all' });
  });

  it('a stored "any" query round-trips with its format filters unchanged', () => {
    const stored = { version: 2, query: 'door', libraryId: 3, scopeDirId: 7, scopeDirIds: [7, 8], tagIds: [1], tagMode: 'AND',
      formatFilters: { formats: [0], hasLoop: true }, matchMode: 'any', conditions: [BUILTIN_TEMPLATES[0]!.conditions[0]] };
    expect(buildSmartQueryJson(editorInitFromQuery(stored))).toEqual({ version: 2, query: 'door', libraryIds: [3], scopeDirIds: [7, 8],
      tagIds: [1], tagMode: 'AND', formatFilters: { formats: [0], hasLoop: true }, matchMode: 'any', conditions: stored.conditions });
  });
});

describe('preview label and user templates', () => {
  it.each([
    [null, true, 'フィルタ条件を確認してください'],
    [null, false, '計算中…'],
    [12000, false, 'ヒット: 5,000+'],
    [5000, false, 'ヒット: 5,000'],
  ])('previewLabel(%s, %s)', (count, broken, want) => {
    expect(previewLabel(count, broken)).toBe(want);
  });

  it('says a rule that names something deleted matches nothing', () => {
    expect(previewLabel(0, false, true)).toBe('⚠ 参照先 (ライブラリ / フォルダ / タグ) が失われているため、ヒットしません');
  });

  it('keeps only well-formed templates', () => {
    const good = { id: 'user_1_abcdef', name: 'Mine', matchMode: 'all', conditions: [{ field: 'rating', operator: 'gte', value: { type: 'number', value: 3 } }] };
    const text = JSON.stringify([good, { ...good, name: ' ' }, { ...good, conditions: [{ field: 'rating', operator: 'in', value: 3 }] },
      { ...good, conditions: [] }, { ...good, matchMode: 'some' }, 5]);
    expect(parseUserTemplates(text)).toEqual([{ ...good, updatedAt: 0 }]);
    expect([parseUserTemplates(null), parseUserTemplates('{'), parseUserTemplates('{}')]).toEqual([[], [], []]);
  });

  it('new template ids carry the time and six base-36 characters', () => {
    expect(newUserTemplateId(() => 1700000000000)).toMatch(/^user_1700000000000_[0-9a-z]{6}$/);
  });
});
