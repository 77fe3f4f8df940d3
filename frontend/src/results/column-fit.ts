// How wide the result list draws its columns: the stored widths are at 100 %
// text, so they grow with the text scale, and the name column takes whatever
// the list's width leaves over, so names are not cut while space stays empty.
// In a list too narrow for them all, what loses least gives way first: the
// waveform (a drawing, down to a floor), then columns of free text and last
// the name, each down to four fifths of its width. Columns of numbers, times
// and marks keep the width their text needs. Only then does the list scroll.
import type { Piece } from './highlight';

// The narrowest any other column is made (at 100 % text).
export const COLUMN_FLOOR = 40;
// The narrowest a waveform is drawn when it gives way (at 100 % text).
export const WAVE_FLOOR = 64;

// How a column gives way in a narrow list: a drawing shrinks, free text is
// cut with an ellipsis, anything else keeps its width.
export type ColumnGive = 'shrink' | 'cut' | 'keep';

export interface FitColumn {
  key: string;
  drawWidth: number;
  give?: ColumnGive;
}

// Takes up to `need` pixels from `widths` down to `floors`, in proportion to
// what each can give; returns what was taken.
function giveWay(widths: number[], floors: readonly number[], need: number): number {
  const spare = widths.reduce((sum, w, i) => sum + Math.max(0, w - floors[i]!), 0);
  const give = Math.min(spare, need);
  if (give <= 0) return 0;
  let left = give;
  for (let i = 0; i < widths.length; i++) {
    const can = widths[i]! - floors[i]!;
    if (can <= 0) continue;
    const take = Math.min(can, left, Math.ceil((give * can) / spare));
    widths[i]! -= take;
    left -= take;
  }
  return give - left;
}

// Drawn widths in pixels, in column order. `live` holds widths being dragged,
// already in drawn pixels; the stretched column is left as dragged.
export function fitColumnWidths(columns: readonly FitColumn[], available: number, textScale: number,
  live: Readonly<Record<string, number>> = {}, stretchKey = 'filename'): number[] {
  const scale = Number.isFinite(textScale) && textScale > 0 ? textScale : 1;
  const widths = columns.map((c) => live[c.key] ?? Math.round(c.drawWidth * scale));
  const stretch = columns.findIndex((c) => c.key === stretchKey);
  const used = widths.reduce((a, b) => a + b, 0);
  if (stretch < 0 || available <= 0) return widths;
  if (available > used) {
    if (live[stretchKey] === undefined) widths[stretch]! += Math.floor(available - used);
    return widths;
  }
  const fifths = (w: number) => Math.min(w, Math.max(Math.round(COLUMN_FLOOR * scale), Math.ceil(w * 0.8)));
  const stages: Array<(c: FitColumn, i: number, w: number) => number | null> = [
    (c, _i, w) => (c.give === 'shrink' ? Math.min(w, Math.round(WAVE_FLOOR * scale)) : null),
    (c, i, w) => (c.give === 'cut' && i !== stretch ? fifths(w) : null),
    (_c, i, w) => (i === stretch ? fifths(w) : null),
  ];
  let need = Math.ceil(used - available);
  for (const floorOf of stages) {
    if (need <= 0) break;
    const floors = widths.map((w, i) => (live[columns[i]!.key] !== undefined ? w : floorOf(columns[i]!, i, w) ?? w));
    need -= giveWay(widths, floors, need);
  }
  return widths;
}

// A drawn width back to the width stored at 100 % text.
export const storedWidth = (drawn: number, textScale: number) =>
  Math.round(drawn / (Number.isFinite(textScale) && textScale > 0 ? textScale : 1));

// The longest start of `text` that fits `maxWidth` with an ellipsis after it,
// or null when the whole text fits. Binary search over the prefix length.
export function cutToWidth(text: string, maxWidth: number, measure: (s: string) => number): string | null {
  if (measure(text) <= maxWidth) return null;
  let lo = 0;
  let hi = text.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (measure(`${text.slice(0, mid)}…`) <= maxWidth) lo = mid;
    else hi = mid - 1;
  }
  // Never split a surrogate pair.
  if (lo > 0 && /[\uD800-\uDBFF]/.test(text[lo - 1]!)) lo--;
  return text.slice(0, lo);
}

// The highlighted pieces of a text cut after `length` characters: a hit in the
// cut part is dropped rather than drawn as an empty block.
export function cutPieces(pieces: readonly Piece[], length: number): Piece[] {
  const out: Piece[] = [];
  let left = length;
  for (const p of pieces) {
    if (left <= 0) break;
    const text = p.text.slice(0, left);
    out.push({ text, hit: p.hit });
    left -= text.length;
  }
  return out;
}
