// How wide the result list draws its columns: the stored widths are at 100 %
// text, so they grow with the text scale, and the name column takes whatever
// the list's width leaves over, so names are not cut while space stays empty.
// A column of numbers, times and marks (a collection's `#` among them) is
// never drawn narrower than its header and widest value need, whatever width
// is stored for it: a number cut is a number misread.
// In a list too narrow for them all, what loses least gives way first: the
// waveform (a drawing, down to a width that still shows its shape), then the
// room columns of numbers, times and marks have beyond what their header and
// widest value need, then columns of free text and the name, each down to four
// fifths of its width. A list that draws a waveform keeps it readable longer:
// free text and the name are cut further, to their floors (the name's still
// shows a take's number whole), then the headers of the numbers beyond their
// values (cut, their whole text in the tooltip), the name further still where
// that spares the list its sideways scroll, and only then does the waveform go
// down to its floor. Then the list scrolls; a list without a waveform scrolls
// once its text is at four fifths. A name too long for its cell keeps its start and its
// end (where a take's number and its maker are), cut in the middle.
import type { Piece } from './highlight';

// The narrowest any other column is made (at 100 % text): the floor of the
// stored widths too.
export const COLUMN_FLOOR = 40;
// The narrowest a waveform is drawn when it gives way (at 100 % text), and
// the width it keeps until every text column has given way.
export const WAVE_FLOOR = 64;
export const WAVE_READABLE = 120;
// The narrowest the name is cut to so that a waveform keeps its readable width
// (at 100 % text): the end it keeps still holds a take's number and extension.
export const NAME_FLOOR = 144;
// Narrower still where that, with the waveform's own give, spares the list its
// sideways scroll: the cell still holds its check mark, an ellipsis and the end
// a narrow cell keeps first, a take number's last digits and its extension.
export const NAME_LEAST = 88;

// How a column gives way in a narrow list: a drawing shrinks, short values
// give up the room their text does not need, free text is cut with an
// ellipsis, anything else keeps its width.
export type ColumnGive = 'shrink' | 'spare' | 'cut' | 'keep';

export interface FitColumn {
  key: string;
  drawWidth: number;
  give?: ColumnGive;
  // For a column that spares: the drawn pixels its header and values need
  // whole, and its values alone.
  need?: number;
  valueNeed?: number;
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
  const atLeastNeed = (c: FitColumn, w: number) => (c.give === 'spare' && c.need !== undefined ? Math.max(w, Math.ceil(c.need)) : w);
  const widths = columns.map((c) => live[c.key] ?? atLeastNeed(c, Math.round(c.drawWidth * scale)));
  const stretch = columns.findIndex((c) => c.key === stretchKey);
  const used = widths.reduce((a, b) => a + b, 0);
  if (stretch < 0 || available <= 0) return widths;
  if (available > used) {
    if (live[stretchKey] === undefined) widths[stretch]! += Math.floor(available - used);
    return widths;
  }
  const fifths = (w: number) => Math.min(w, Math.max(Math.round(COLUMN_FLOOR * scale), Math.ceil(w * 0.8)));
  const drawsWave = columns.some((c) => c.give === 'shrink' && live[c.key] === undefined);
  // A stage marked `fits` is taken only when it and the stages after it
  // cover all that is lacking: it spares the list its sideways scroll.
  type Stage = { floorOf: (c: FitColumn, i: number, w: number) => number | null; fits?: boolean };
  const stages: Stage[] = [
    { floorOf: (c, _i, w) => (c.give === 'shrink' ? Math.min(w, Math.round(WAVE_READABLE * scale)) : null) },
    { floorOf: (c, _i, w) => (c.give === 'spare' && c.need !== undefined
      ? Math.min(w, Math.max(Math.round(COLUMN_FLOOR * scale), Math.ceil(c.need))) : null) },
    { floorOf: (c, i, w) => (c.give === 'cut' && i !== stretch ? fifths(w) : null) },
    { floorOf: (_c, i, w) => (i === stretch ? fifths(w) : null) },
    { floorOf: (c, i, w) => (!drawsWave ? null : i === stretch ? Math.min(w, Math.round(NAME_FLOOR * scale))
      : c.give === 'cut' ? Math.min(w, Math.round(COLUMN_FLOOR * scale)) : null) },
    { floorOf: (c, _i, w) => (drawsWave && c.give === 'spare' && c.valueNeed !== undefined
      ? Math.min(w, Math.max(Math.round(COLUMN_FLOOR * scale), Math.ceil(c.valueNeed))) : null) },
    { floorOf: (_c, i, w) => (drawsWave && i === stretch ? Math.min(w, Math.round(NAME_LEAST * scale)) : null), fits: true },
    { floorOf: (c, _i, w) => (c.give === 'shrink' ? Math.min(w, Math.round(WAVE_FLOOR * scale)) : null) },
  ];
  const floorsOf = (floorOf: Stage['floorOf']) =>
    widths.map((w, i) => (live[columns[i]!.key] !== undefined ? w : floorOf(columns[i]!, i, w) ?? w));
  const room = (floors: number[]) => widths.reduce((sum, w, i) => sum + Math.max(0, w - floors[i]!), 0);
  let need = Math.ceil(used - available);
  for (const [at, { floorOf, fits }] of stages.entries()) {
    if (need <= 0) break;
    const floors = floorsOf(floorOf);
    if (fits && stages.slice(at).reduce((sum, later) => sum + room(floorsOf(later.floorOf)), 0) < need) continue;
    need -= giveWay(widths, floors, need);
  }
  return widths;
}

// A drawn width back to the width stored at 100 % text.
export const storedWidth = (drawn: number, textScale: number) =>
  Math.round(drawn / (Number.isFinite(textScale) && textScale > 0 ? textScale : 1));

// Where a text too wide for `maxWidth` is cut: the first `head` and the last
// `tail` characters fit with an ellipsis between them, the end given up to
// two fifths of the width, or more where that would leave out the take's
// number (its last run of digits, with what follows): in a narrow cell that
// end is what tells one take from the next. Null when the whole text fits.
// Never splits a surrogate pair.
export interface MiddleCut {
  head: number;
  tail: number;
}

const LEAD = /[\uD800-\uDBFF]/;
const TAKE_END = /\d+\D*$/;
const TRAIL = /[\uDC00-\uDFFF]/;

// The most characters of `text` from one side that fit `width` (binary search).
function longestFit(text: string, width: number, measure: (s: string) => number, fromEnd: boolean): number {
  const side = (n: number) => (fromEnd ? text.slice(text.length - n) : text.slice(0, n));
  let lo = 0;
  let hi = text.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (measure(side(mid)) <= width) lo = mid;
    else hi = mid - 1;
  }
  if (!fromEnd && lo > 0 && LEAD.test(text[lo - 1]!)) lo--;
  if (fromEnd && lo > 0 && TRAIL.test(text[text.length - lo]!)) lo--;
  return lo;
}

export function cutToWidth(text: string, maxWidth: number, measure: (s: string) => number): MiddleCut | null {
  if (measure(text) <= maxWidth) return null;
  const room = maxWidth - measure('…');
  if (room <= 0) return { head: 0, tail: 0 };
  const take = TAKE_END.exec(text)?.[0] ?? '';
  const tail = longestFit(text, Math.max(room * 0.4, Math.min(room, measure(take))), measure, true);
  const rest = text.slice(0, text.length - tail);
  const head = longestFit(rest, room - measure(text.slice(text.length - tail)), measure, false);
  return { head, tail };
}

// The highlighted pieces of the characters `from` to `to` of their text: a
// hit in the part left out is dropped rather than drawn as an empty block.
export function slicePieces(pieces: readonly Piece[], from: number, to: number): Piece[] {
  const out: Piece[] = [];
  let at = 0;
  for (const p of pieces) {
    const start = Math.max(from, at);
    const end = Math.min(to, at + p.text.length);
    if (end > start) out.push({ text: p.text.slice(start - at, end - at), hit: p.hit });
    at += p.text.length;
  }
  return out;
}
