// The rules of a smart collection between their stored form and the editor's
// rows: the field table, drafts and their validation, format filters turned
// into rules, the query document sent to the native side, built-in templates
// and the user's saved templates.
import { msg, str } from '@lit/localize';
import { formatCount, wholeMilliseconds } from '../core/format';

export type SmartOperator = 'eq' | 'neq' | 'lt' | 'gt' | 'lte' | 'gte' | 'in' | 'notIn' | 'between';
export type ValueKind = 'enum' | 'number' | 'boolean' | 'date' | 'choice';

export type SmartValue =
  | { type: 'number'; value: number }
  | { type: 'numberList'; value: number[] }
  | { type: 'numberRange'; min: number; max: number }
  | { type: 'boolean'; value: boolean }
  | { type: 'date'; value: number }
  | { type: 'dateRange'; min: number; max: number }
  | { type: 'relativeDays'; value: number }
  | { type: 'stringList'; value: string[] };

export interface SmartCondition {
  field: string;
  operator: SmartOperator;
  value: SmartValue;
}

export interface SmartRuleFieldDef {
  field: string;
  valueKind: ValueKind;
  operators: readonly SmartOperator[];
  label: () => string;
  unit: () => string;
  editFactor: number;
  // From the unit edited to the stored value; times editFactor, rounded, when absent.
  toStored?: (edited: number) => number;
  numRange?: { min: number; max: number };
  values?: ReadonlyArray<{ value: string; label: () => string }>;
}

const ALL_OPS: readonly SmartOperator[] = ['eq', 'neq', 'lt', 'gt', 'lte', 'gte', 'in', 'notIn', 'between'];
const SEVEN_OPS: readonly SmartOperator[] = ['eq', 'neq', 'lt', 'gt', 'lte', 'gte', 'between'];
const DATE_OPS: readonly SmartOperator[] = ['lt', 'gt', 'lte', 'gte', 'between'];
const none = () => '';
const fixed = (s: string) => () => s;

export const FORMAT_NAMES = ['wav', 'aiff', 'mp3', 'flac', 'aac', 'ogg', 'm4a'] as const;

export const SMART_FIELDS: readonly SmartRuleFieldDef[] = [
  { field: 'fileType', valueKind: 'enum', operators: ['in', 'notIn'], label: () => msg('形式', { id: 'smart-editor.field.file-type' }), unit: none,
    editFactor: 1, values: FORMAT_NAMES.map((v) => ({ value: v, label: fixed(v.toUpperCase()) })) },
  { field: 'channels', valueKind: 'number', operators: ALL_OPS, label: () => msg('チャンネル数', { id: 'smart-editor.field.channels' }),
    unit: fixed('ch'), editFactor: 1, numRange: { min: 1, max: 8 } },
  { field: 'bitDepth', valueKind: 'number', operators: ALL_OPS, label: () => msg('ビット深度', { id: 'smart-editor.field.bit-depth' }),
    unit: fixed('bit'), editFactor: 1, numRange: { min: 8, max: 64 } },
  { field: 'sampleRate', valueKind: 'number', operators: ALL_OPS, label: () => msg('サンプルレート', { id: 'smart-editor.field.sample-rate' }),
    unit: fixed('Hz'), editFactor: 1 },
  { field: 'hasLoop', valueKind: 'boolean', operators: ['eq'], label: () => msg('ループ', { id: 'smart-editor.field.has-loop' }), unit: none, editFactor: 1 },
  { field: 'duration', valueKind: 'number', operators: SEVEN_OPS, label: () => msg('長さ', { id: 'smart-editor.field.duration' }),
    unit: () => msg('秒', { id: 'smart-editor.unit.seconds' }), editFactor: 1000, toStored: wholeMilliseconds },
  { field: 'size', valueKind: 'number', operators: SEVEN_OPS, label: () => msg('サイズ', { id: 'smart-editor.field.size' }),
    unit: fixed('MB'), editFactor: 1048576 },
  { field: 'rating', valueKind: 'number', operators: ALL_OPS, label: () => msg('評価', { id: 'smart-editor.field.rating' }),
    unit: fixed('★'), editFactor: 1, numRange: { min: 0, max: 5 } },
  { field: 'modifiedAt', valueKind: 'date', operators: DATE_OPS, label: () => msg('更新日', { id: 'smart-editor.field.modified-at' }), unit: none, editFactor: 1 },
  { field: 'scannedAt', valueKind: 'date', operators: DATE_OPS, label: () => msg('ライブラリへの追加日', { id: 'smart-editor.field.scanned-at' }), unit: none, editFactor: 1 },
  { field: 'untagged', valueKind: 'choice', operators: ['eq'], label: () => msg('タグなし', { id: 'smart-editor.field.untagged' }), unit: none, editFactor: 1,
    values: [{ value: 'all', label: () => msg('すべてのタグ', { id: 'smart-editor.untagged.all' }) },
      { value: 'ucs', label: () => msg('UCS タグ', { id: 'smart-editor.untagged.ucs' }) }] },
];

export const fieldDef = (field: string) => SMART_FIELDS.find((f) => f.field === field);

export function operatorLabel(op: SmartOperator): string {
  switch (op) {
    case 'eq': return '=';
    case 'neq': return '≠';
    case 'lt': return '<';
    case 'gt': return '>';
    case 'lte': return '≤';
    case 'gte': return '≥';
    case 'between': return msg('範囲', { id: 'smart-editor.op.between' });
    case 'in': return msg('いずれか', { id: 'smart-editor.op.in' });
    case 'notIn': return msg('いずれでもない', { id: 'smart-editor.op.not-in' });
  }
}

export type DateMode = 'relative' | 'absolute';

export interface SmartRuleDraft {
  field: string;
  operator: SmartOperator;
  raw: string;
  rawMax: string;
  bool: boolean;
  enums: string[];
  dateMode: DateMode;
  pristine?: SmartCondition;
}

const DEFAULT_RAW: Record<string, string> = {
  sampleRate: '48000', bitDepth: '24', channels: '2', rating: '0', duration: '0', size: '0', modifiedAt: '7', scannedAt: '7', untagged: 'all',
};

export function defaultDraft(field: string): SmartRuleDraft {
  const def = fieldDef(field);
  return {
    field,
    operator: def?.operators[0] ?? 'eq',
    raw: DEFAULT_RAW[field] ?? '',
    rawMax: '',
    bool: true,
    enums: def?.valueKind === 'enum' ? [def.values![0]!.value] : [],
    dateMode: 'relative',
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

export function localDateText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export const todayText = (now: () => number = Date.now) => localDateText(now());

// Edits drop `pristine`: the row no longer holds exactly what was stored.
export function withOperator(d: SmartRuleDraft, operator: SmartOperator, now: () => number = Date.now): SmartRuleDraft {
  const next: SmartRuleDraft = { ...d, operator, pristine: undefined };
  if (operator === 'between' && fieldDef(d.field)?.valueKind === 'date') {
    const wasRelative = d.dateMode === 'relative';
    next.dateMode = 'absolute';
    if (wasRelative || !d.raw.trim()) next.raw = todayText(now);
    if (wasRelative || !d.rawMax.trim()) next.rawMax = todayText(now);
  }
  return next;
}

export function withDateMode(d: SmartRuleDraft, mode: DateMode, now: () => number = Date.now): SmartRuleDraft {
  return { ...d, dateMode: mode, raw: mode === 'absolute' ? todayText(now) : '7', rawMax: '', pristine: undefined };
}

export const withEdit = (d: SmartRuleDraft, patch: Partial<Omit<SmartRuleDraft, 'pristine'>>): SmartRuleDraft =>
  ({ ...d, ...patch, pristine: undefined });

export type Checked = { ok: true; condition: SmartCondition } | { ok: false; error: string };

const END_OF_DAY_MS = 86399999;

function parseNumber(text: string, def: SmartRuleFieldDef): number | null {
  const t = text.trim();
  if (!t) return null;
  const n = Number(t);
  if (!Number.isFinite(n)) return null;
  return def.toStored ? def.toStored(n) : Math.round(n * def.editFactor);
}

function parseDate(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) ? null : d.getTime();
}

function rangeError(def: SmartRuleFieldDef, text: string): string | null {
  if (!def.numRange) return null;
  const n = Number(text.trim());
  const { min, max } = def.numRange;
  if (text.trim() !== '' && Number.isInteger(n) && n >= min && n <= max) return null;
  return msg(str`${min} から ${max} までの整数を入力してください`, { id: 'smart-editor.error.num-range' });
}

const errors = {
  number: () => msg('数値を入力してください', { id: 'smart-editor.error.number' }),
  range: () => msg('範囲の開始は終了以下にしてください', { id: 'smart-editor.error.range' }),
  date: () => msg('日付を入力してください', { id: 'smart-editor.error.date' }),
};
const fail = (error: string): Checked => ({ ok: false, error });
const ok = (d: SmartRuleDraft, value: SmartValue): Checked => ({ ok: true, condition: { field: d.field, operator: d.operator, value } });

export function conditionFromDraft(d: SmartRuleDraft): Checked {
  if (d.pristine) return { ok: true, condition: d.pristine };
  const def = fieldDef(d.field);
  if (!def) return fail(msg('不明な項目です', { id: 'smart-editor.error.field' }));
  if (!def.operators.includes(d.operator)) return fail(msg('この演算子は使えません', { id: 'smart-editor.error.operator' }));
  switch (def.valueKind) {
    case 'boolean':
      return ok(d, { type: 'boolean', value: d.bool });
    case 'enum': {
      const known = new Set(def.values!.map((v) => v.value));
      if (!d.enums.length || d.enums.some((e) => !known.has(e))) return fail(msg('種類を 1 つ以上選んでください', { id: 'smart-editor.error.enum' }));
      return ok(d, { type: 'stringList', value: [...d.enums] });
    }
    case 'choice':
      if (!def.values!.some((v) => v.value === d.raw)) return fail(msg('選択肢から選んでください', { id: 'smart-editor.error.choice' }));
      return ok(d, { type: 'stringList', value: [d.raw] });
    case 'number':
      return numberCondition(d, def);
    case 'date':
      return dateCondition(d);
  }
}

function numberCondition(d: SmartRuleDraft, def: SmartRuleFieldDef): Checked {
  if (d.operator === 'between') {
    const lo = parseNumber(d.raw, def);
    const hi = parseNumber(d.rawMax, def);
    if (lo === null || hi === null) return fail(errors.number());
    if (lo > hi) return fail(errors.range());
    const bad = rangeError(def, d.raw) ?? rangeError(def, d.rawMax);
    return bad ? fail(bad) : ok(d, { type: 'numberRange', min: lo, max: hi });
  }
  if (d.operator === 'in' || d.operator === 'notIn') {
    const parts = d.raw.split(',').map((p) => p.trim()).filter(Boolean);
    const values = parts.map((p) => parseNumber(p, def));
    if (!parts.length || values.some((v) => v === null)) {
      return fail(msg('数値をカンマ区切りで 1 つ以上入力してください', { id: 'smart-editor.error.list' }));
    }
    for (const p of parts) {
      const bad = rangeError(def, p);
      if (bad) return fail(bad);
    }
    return ok(d, { type: 'numberList', value: values as number[] });
  }
  const n = parseNumber(d.raw, def);
  if (n === null) return fail(errors.number());
  const bad = rangeError(def, d.raw);
  return bad ? fail(bad) : ok(d, { type: 'number', value: n });
}

function dateCondition(d: SmartRuleDraft): Checked {
  if (d.dateMode === 'relative') {
    if (d.operator === 'between') return fail(errors.date());
    const n = Number(d.raw.trim());
    if (d.raw.trim() === '' || !Number.isInteger(n) || n < 1) {
      return fail(msg('日数を 1 以上の整数で入力してください', { id: 'smart-editor.error.days' }));
    }
    return ok(d, { type: 'relativeDays', value: n });
  }
  if (d.operator === 'between') {
    const lo = parseDate(d.raw);
    const hi = parseDate(d.rawMax);
    if (lo === null || hi === null) return fail(errors.date());
    if (lo > hi) return fail(errors.range());
    return ok(d, { type: 'dateRange', min: lo, max: hi + END_OF_DAY_MS });
  }
  const at = parseDate(d.raw);
  if (at === null) return fail(errors.date());
  // "after" a day and "up to" a day both mean after its last millisecond.
  return ok(d, { type: 'date', value: d.operator === 'gt' || d.operator === 'lte' ? at + END_OF_DAY_MS : at });
}

// At most three decimals, no trailing zeros.
const shown = (stored: number, factor: number) => String(Number((stored / factor).toFixed(3)));

const EXACT_TYPES = new Set(['number', 'numberList', 'numberRange', 'date', 'dateRange', 'relativeDays']);

export function draftFromCondition(c: SmartCondition): SmartRuleDraft {
  const def = fieldDef(c.field);
  const d = defaultDraft(c.field);
  if (def?.operators.includes(c.operator)) d.operator = c.operator;
  const factor = def?.editFactor ?? 1;
  const v = c.value;
  switch (v?.type) {
    case 'number': d.raw = shown(v.value, factor); break;
    case 'numberList': d.raw = v.value.map((x) => shown(x, factor)).join(', '); break;
    case 'numberRange': d.raw = shown(v.min, factor); d.rawMax = shown(v.max, factor); break;
    case 'stringList':
      if (def?.valueKind === 'choice') d.raw = v.value.length === 1 ? v.value[0]! : '';
      else d.enums = [...v.value];
      break;
    case 'boolean': d.bool = v.value; break;
    case 'date': d.dateMode = 'absolute'; d.raw = localDateText(v.value); break;
    case 'dateRange': d.dateMode = 'absolute'; d.raw = localDateText(v.min); d.rawMax = localDateText(v.max); break;
    case 'relativeDays': d.dateMode = 'relative'; d.raw = String(v.value); break;
  }
  const rebuilt = conditionFromDraft(d);
  if (rebuilt.ok && rebuilt.condition.operator === c.operator && rebuilt.condition.value.type === v?.type &&
      (EXACT_TYPES.has(v.type) || JSON.stringify(rebuilt.condition.value) === JSON.stringify(v))) {
    d.pristine = c;
  }
  return d;
}

export interface FormatFilters {
  formats?: number[];
  channels?: number[];
  bitDepths?: string[];
  sampleRates?: number[];
  sampleRateOther?: boolean;
  hasLoop?: boolean | null;
  lengthBuckets?: string[];
  ratings?: number[];
  [other: string]: unknown;
}

export interface SmartEditorInit {
  query: string;
  libraryIds: number[];
  scopeDirIds: number[];
  scopeFolderIds: number[];
  tagIds: number[];
  tagMode: 'AND' | 'OR';
  matchMode: 'all' | 'any';
  conditions: SmartCondition[];
  residualFormatFilters?: FormatFilters;
  searchFields?: Record<string, boolean>;
  sort?: { key: string; direction: string };
}

export const emptyInit = (): SmartEditorInit =>
  ({ query: '', libraryIds: [], scopeDirIds: [], scopeFolderIds: [], tagIds: [], tagMode: 'OR', matchMode: 'all', conditions: [] });

const LENGTH_BUCKETS: ReadonlyArray<{ name: string; min: number; max: number | null }> = [
  { name: 'short', min: 1, max: 999 },
  { name: 'medium', min: 1000, max: 9999 },
  { name: 'long', min: 10000, max: 59999 },
  { name: 'veryLong', min: 60000, max: null },
];

const rule = (field: string, operator: SmartOperator, value: SmartValue): SmartCondition => ({ field, operator, value });

// The format filter of a stored search, as far as it has rule form; what has
// none stays a residual filter that is sent back unchanged.
export function formatFiltersToRules(ff: FormatFilters | null | undefined, matchMode: 'all' | 'any'):
  { rules: SmartCondition[]; residual?: FormatFilters } {
  if (!ff) return { rules: [] };
  if (matchMode === 'any') return { rules: [], residual: { ...ff } };
  const rules: SmartCondition[] = [];
  const residual: FormatFilters = {};
  if (ff.formats?.length) {
    const names = ff.formats.map((c) => FORMAT_NAMES[c]);
    if (names.every((n) => n !== undefined)) rules.push(rule('fileType', 'in', { type: 'stringList', value: names as string[] }));
    else residual.formats = ff.formats;
  }
  if (ff.channels?.length) rules.push(rule('channels', 'in', { type: 'numberList', value: [...ff.channels] }));
  if (ff.bitDepths?.length) {
    if (ff.bitDepths.every((b) => /^\d+$/.test(b))) rules.push(rule('bitDepth', 'in', { type: 'numberList', value: ff.bitDepths.map(Number) }));
    else residual.bitDepths = ff.bitDepths;
  }
  if (ff.sampleRateOther) {
    residual.sampleRateOther = true;
    if (ff.sampleRates?.length) residual.sampleRates = ff.sampleRates;
  } else if (ff.sampleRates?.length) {
    rules.push(rule('sampleRate', 'in', { type: 'numberList', value: [...ff.sampleRates] }));
  }
  if (ff.hasLoop === true || ff.hasLoop === false) rules.push(rule('hasLoop', 'eq', { type: 'boolean', value: ff.hasLoop }));
  if (ff.lengthBuckets?.length) {
    const idx = ff.lengthBuckets.map((b) => LENGTH_BUCKETS.findIndex((x) => x.name === b)).sort((a, b) => a - b);
    const contiguous = idx[0]! >= 0 && idx.every((v, i) => i === 0 || v === idx[i - 1]! + 1);
    if (contiguous) {
      const first = LENGTH_BUCKETS[idx[0]!]!;
      const last = LENGTH_BUCKETS[idx[idx.length - 1]!]!;
      rules.push(last.max === null
        ? rule('duration', 'gte', { type: 'number', value: first.min })
        : rule('duration', 'between', { type: 'numberRange', min: first.min, max: last.max }));
    } else {
      residual.lengthBuckets = ff.lengthBuckets;
    }
  }
  if (ff.ratings?.length) rules.push(rule('rating', 'in', { type: 'numberList', value: [...ff.ratings] }));
  return Object.keys(residual).length ? { rules, residual } : { rules };
}

const numbers = (v: unknown): number[] => (Array.isArray(v) ? v.filter((x): x is number => typeof x === 'number') : []);

export function editorInitFromQuery(stored: Record<string, unknown> | null | undefined): SmartEditorInit {
  const s = stored ?? {};
  const init = emptyInit();
  // As stored: "*" (every file) is a keyword of its own, which previews and saves as it is.
  init.query = typeof s.query === 'string' ? s.query : '';
  init.matchMode = s.matchMode === 'any' ? 'any' : 'all';
  init.tagMode = s.tagMode === 'AND' ? 'AND' : 'OR';
  init.libraryIds = Array.isArray(s.libraryIds) ? numbers(s.libraryIds) : typeof s.libraryId === 'number' ? [s.libraryId] : [];
  init.scopeDirIds = [...new Set([...numbers(s.scopeDirIds), ...(typeof s.scopeDirId === 'number' ? [s.scopeDirId] : [])])];
  init.scopeFolderIds = numbers(s.scopeFolderIds);
  init.tagIds = numbers(s.tagIds);
  const converted = formatFiltersToRules(s.formatFilters as FormatFilters | undefined, init.matchMode);
  init.conditions = [...(Array.isArray(s.conditions) ? (s.conditions as SmartCondition[]) : []), ...converted.rules];
  if (converted.residual) init.residualFormatFilters = converted.residual;
  if (s.searchFields && typeof s.searchFields === 'object') init.searchFields = s.searchFields as Record<string, boolean>;
  if (s.sort && typeof s.sort === 'object') init.sort = s.sort as { key: string; direction: string };
  return init;
}

export function buildSmartQueryJson(init: SmartEditorInit): Record<string, unknown> {
  const doc: Record<string, unknown> = { version: 2, query: init.query.trim() || '*' };
  if (init.libraryIds.length) doc.libraryIds = init.libraryIds;
  if (init.scopeDirIds.length) doc.scopeDirIds = init.scopeDirIds;
  if (init.scopeFolderIds.length) doc.scopeFolderIds = init.scopeFolderIds;
  if (init.tagIds.length) {
    doc.tagIds = init.tagIds;
    doc.tagMode = init.tagMode;
  }
  if (init.residualFormatFilters) doc.formatFilters = init.residualFormatFilters;
  if (init.searchFields) doc.searchFields = init.searchFields;
  if (init.sort) doc.sort = init.sort;
  doc.matchMode = init.matchMode;
  if (init.conditions.length) doc.conditions = init.conditions;
  return doc;
}

export const isNonEmptyInit = (i: SmartEditorInit): boolean =>
  i.query.trim() !== '' || i.libraryIds.length > 0 || i.scopeDirIds.length > 0 || i.scopeFolderIds.length > 0 ||
  i.tagIds.length > 0 || i.conditions.length > 0 || !!i.residualFormatFilters;

export const PREVIEW_CAP = 5000;

export function previewLabel(count: number | null | undefined, broken: boolean, refsMissing = false): string {
  if (broken) return msg('フィルタ条件を確認してください', { id: 'smart-editor.preview.broken' });
  // A rule that names a deleted library, folder or tag matches nothing.
  if (refsMissing) return msg('⚠ 参照先 (ライブラリ / フォルダ / タグ) が失われているため、ヒットしません', { id: 'smart-editor.preview.refs-missing' });
  if (count === null || count === undefined) return msg('計算中…', { id: 'smart-editor.preview.loading' });
  if (count > PREVIEW_CAP) return msg(str`ヒット: ${formatCount(PREVIEW_CAP)}+`, { id: 'smart-editor.preview.capped' });
  return msg(str`ヒット: ${formatCount(count)}`, { id: 'smart-editor.preview.count' });
}

export interface SmartTemplate {
  id: string;
  label: () => string;
  matchMode: 'all' | 'any';
  conditions: SmartCondition[];
}

export const BUILTIN_TEMPLATES: readonly SmartTemplate[] = [
  { id: 'four-stars', label: () => msg('星 4 つ以上', { id: 'smart-editor.template.four-stars' }), matchMode: 'all',
    conditions: [rule('rating', 'gte', { type: 'number', value: 4 })] },
  { id: 'multichannel', label: () => msg('マルチチャンネル素材', { id: 'smart-editor.template.multichannel' }), matchMode: 'all',
    conditions: [rule('channels', 'gte', { type: 'number', value: 3 })] },
  { id: 'loop', label: () => msg('ループ素材', { id: 'smart-editor.template.loop' }), matchMode: 'all',
    conditions: [rule('hasLoop', 'eq', { type: 'boolean', value: true })] },
  { id: 'long', label: () => msg('長尺素材', { id: 'smart-editor.template.long' }), matchMode: 'all',
    conditions: [rule('duration', 'gte', { type: 'number', value: 180000 })] },
  { id: 'low-quality', label: () => msg('低品質な素材', { id: 'smart-editor.template.low-quality' }), matchMode: 'any',
    conditions: [rule('sampleRate', 'lt', { type: 'number', value: 44100 }), rule('bitDepth', 'lt', { type: 'number', value: 16 })] },
  { id: 'large', label: () => msg('巨大なファイル', { id: 'smart-editor.template.large' }), matchMode: 'all',
    conditions: [rule('size', 'gte', { type: 'number', value: 524288000 })] },
  { id: 'recent-modified', label: () => msg('最近更新された素材', { id: 'smart-editor.template.recent-modified' }), matchMode: 'all',
    conditions: [rule('modifiedAt', 'gte', { type: 'relativeDays', value: 3 })] },
  { id: 'ucs-untagged', label: () => msg('UCS タグなし', { id: 'smart-editor.template.ucs-untagged' }), matchMode: 'all',
    conditions: [rule('untagged', 'eq', { type: 'stringList', value: ['ucs'] })] },
];

export interface UserTemplate {
  id: string;
  name: string;
  matchMode: 'all' | 'any';
  conditions: SmartCondition[];
  updatedAt: number;
}

function storedConditionValid(c: unknown): boolean {
  if (!c || typeof c !== 'object') return false;
  const { field, operator, value } = c as Record<string, unknown>;
  const def = typeof field === 'string' ? fieldDef(field) : undefined;
  return !!def && def.operators.includes(operator as SmartOperator) &&
    !!value && typeof value === 'object' && typeof (value as Record<string, unknown>).type === 'string';
}

export function parseUserTemplates(text: string | null | undefined): UserTemplate[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: UserTemplate[] = [];
  for (const e of parsed) {
    if (!e || typeof e !== 'object') continue;
    const t = e as Record<string, unknown>;
    if (typeof t.id !== 'string' || typeof t.name !== 'string' || !t.name.trim()) continue;
    if (t.matchMode !== 'all' && t.matchMode !== 'any') continue;
    if (!Array.isArray(t.conditions) || !t.conditions.length || !t.conditions.every(storedConditionValid)) continue;
    out.push({ id: t.id, name: t.name, matchMode: t.matchMode, conditions: t.conditions as SmartCondition[],
      updatedAt: typeof t.updatedAt === 'number' ? t.updatedAt : 0 });
  }
  return out;
}

const japaneseOrder = new Intl.Collator('ja');
export const sortedUserTemplates = (list: readonly UserTemplate[]) => [...list].sort((a, b) => japaneseOrder.compare(a.name, b.name));

export const newUserTemplateId = (now: () => number = Date.now): string =>
  `user_${now()}_${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
