// The format filter state the bar edits (enabled items per category, in table
// order), and its two translations: the `formatFilters` record of a search
// request and the disabled lists kept in the layout.
import { msg } from '@lit/localize';

export type FormatCategory = 'format' | 'channels' | 'bits' | 'sr' | 'loop' | 'length' | 'rating';
export type FormatFilterState = Record<FormatCategory, string[]>;

export const SR_OTHER = '__other__';

export const FORMAT_TABLE: ReadonlyArray<{ key: FormatCategory; label: () => string; items: readonly string[] }> = [
  { key: 'format', label: () => msg('形式', { id: 'format-filter.cat-format' }), items: ['WAV', 'AIFF', 'FLAC', 'OGG', 'MP3', 'M4A', 'AAC'] },
  { key: 'channels', label: () => msg('チャンネル', { id: 'format-filter.cat-channels' }), items: ['1', '2', '3', '4', '5', '6', '7', '8'] },
  { key: 'bits', label: () => msg('ビット深度', { id: 'format-filter.cat-bits' }), items: ['8', '16', '24', '32', '32f', '64f'] },
  { key: 'sr', label: () => msg('サンプルレート', { id: 'format-filter.cat-sr' }),
    items: ['8000', '11025', '16000', '22050', '32000', '44100', '48000', '88200', '96000', '176400', '192000', SR_OTHER] },
  { key: 'loop', label: () => msg('ループ', { id: 'format-filter.cat-loop' }), items: ['Yes', 'No'] },
  { key: 'length', label: () => msg('長さ', { id: 'format-filter.cat-length' }), items: ['short', 'medium', 'long', 'veryLong'] },
  { key: 'rating', label: () => msg('評価', { id: 'format-filter.cat-rating' }), items: ['0', '1', '2', '3', '4', '5'] },
];

const itemsOf = (c: FormatCategory) => FORMAT_TABLE.find((t) => t.key === c)!.items;
const FORMAT_CODES: Record<string, number> = { WAV: 0, AIFF: 1, MP3: 2, FLAC: 3, AAC: 4, OGG: 5, M4A: 6 };

export function itemLabel(category: FormatCategory, item: string): string {
  if (category === 'sr') {
    if (item === SR_OTHER) return msg('その他', { id: 'format-filter.item-other' });
    const k = Number(item) / 1000;
    return `${Number.isInteger(k) ? k : k.toFixed(1)}k`;
  }
  if (category === 'loop') return item === 'Yes' ? msg('あり', { id: 'format-filter.loop-yes' }) : msg('なし', { id: 'format-filter.loop-no' });
  if (category === 'rating') return item === '0' ? msg('未評価', { id: 'format-filter.rating-unset' }) : `★${item}`;
  if (category === 'length') {
    switch (item) {
      case 'short': return msg('1 秒未満', { id: 'format-filter.len-short' });
      case 'medium': return msg('1〜10 秒未満', { id: 'format-filter.len-medium' });
      case 'long': return msg('10〜60 秒未満', { id: 'format-filter.len-long' });
      case 'veryLong': return msg('60 秒以上', { id: 'format-filter.len-verylong' });
    }
  }
  return item;
}

export function fullFormatFilter(): FormatFilterState {
  return Object.fromEntries(FORMAT_TABLE.map((t) => [t.key, [...t.items]])) as FormatFilterState;
}

const isFull = (s: FormatFilterState, c: FormatCategory) => (s[c]?.length ?? 0) === itemsOf(c).length;

export const isFormatFilterInactive = (s: FormatFilterState) => FORMAT_TABLE.every((t) => isFull(s, t.key));
export const formatFilterMatchesNothing = (s: FormatFilterState) => FORMAT_TABLE.some((t) => (s[t.key]?.length ?? 0) === 0);

// Keeps the table order whatever order the items were enabled in.
export function withItems(s: FormatFilterState, c: FormatCategory, enabled: Iterable<string>): FormatFilterState {
  const on = new Set(enabled);
  return { ...s, [c]: itemsOf(c).filter((i) => on.has(i)) };
}

export function toggleItem(s: FormatFilterState, c: FormatCategory, item: string): FormatFilterState {
  const on = new Set(s[c]);
  if (on.has(item)) on.delete(item);
  else on.add(item);
  return withItems(s, c, on);
}

// Ctrl-click: only this item, or back to everything when it already was the only one.
export function soloItem(s: FormatFilterState, c: FormatCategory, item: string): FormatFilterState {
  const only = s[c].length === 1 && s[c][0] === item;
  return withItems(s, c, only ? itemsOf(c) : [item]);
}

export interface RequestFormatFilters {
  formats: number[];
  channels: number[];
  bitDepths: string[];
  sampleRates: number[];
  sampleRateOther: boolean;
  hasLoop: boolean | null;
  lengthBuckets: string[];
  ratings: number[];
}

export function toRequestFormatFilters(s: FormatFilterState): RequestFormatFilters {
  const restricting = (c: FormatCategory) => (isFull(s, c) ? [] : s[c]);
  const loop = s.loop;
  return {
    formats: restricting('format').map((f) => FORMAT_CODES[f]!),
    channels: restricting('channels').map(Number),
    bitDepths: [...restricting('bits')],
    sampleRates: restricting('sr').filter((r) => r !== SR_OTHER).map(Number),
    sampleRateOther: restricting('sr').includes(SR_OTHER),
    hasLoop: loop.length === 1 ? loop[0] === 'Yes' : null,
    lengthBuckets: [...restricting('length')],
    ratings: restricting('rating').map(Number),
  };
}

// The categories of a search request's `formatFilters` keys.
const CATEGORY_OF_REQUEST_KEY: Readonly<Record<string, FormatCategory>> = {
  formats: 'format', channels: 'channels', bitDepths: 'bits', sampleRates: 'sr', sampleRateOther: 'sr',
  hasLoop: 'loop', lengthBuckets: 'length', ratings: 'rating',
};

// The filter with every item of these categories let through again: those
// the program named (by request key) and those that let nothing through.
// Unchanged (the same object) when there is nothing to open.
export function openedFor(s: FormatFilterState, requestKeys: readonly string[]): FormatFilterState {
  const open = new Set(requestKeys.flatMap((k) => CATEGORY_OF_REQUEST_KEY[k] ?? []));
  for (const t of FORMAT_TABLE) if ((s[t.key]?.length ?? 0) === 0) open.add(t.key);
  const shut = [...open].filter((c) => !isFull(s, c));
  if (shut.length === 0) return s;
  return { ...s, ...Object.fromEntries(shut.map((c) => [c, [...itemsOf(c)]])) };
}

export type StoredFormatFilter = Partial<Record<string, string[]>>;

export function toStoredFormatFilter(s: FormatFilterState): StoredFormatFilter {
  return Object.fromEntries(FORMAT_TABLE.map((t) => [t.key, t.items.filter((i) => !s[t.key].includes(i))]));
}

export function fromStoredFormatFilter(stored: unknown): FormatFilterState {
  const st = (stored && typeof stored === 'object' ? stored : {}) as Record<string, unknown>;
  const state = fullFormatFilter();
  for (const t of FORMAT_TABLE) {
    const off = Array.isArray(st[t.key]) ? new Set((st[t.key] as unknown[]).map(String)) : new Set<string>();
    state[t.key] = t.items.filter((i) => !off.has(i));
  }
  return state;
}
