// Counts as the trees show them, grouped for the window's language. Rows show
// the same counts again on every redraw, and formatting one anew costs more
// than drawing the rest of the row.
import { formatCount } from '../core/format';

const MAX_KEPT = 20_000;
let kept = { lang: '', text: new Map<number, string>() };

export function countText(n: number): string {
  const lang = document.documentElement.lang;
  if (kept.lang !== lang || kept.text.size >= MAX_KEPT) kept = { lang, text: new Map() };
  let t = kept.text.get(n);
  if (t === undefined) kept.text.set(n, (t = formatCount(n)));
  return t;
}
