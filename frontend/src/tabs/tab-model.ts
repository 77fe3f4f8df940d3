// Rules of the tab panes: the tab limit, pin and collection default names,
// which tab becomes active after a close, and cycling through tabs.
import { msg, str } from '@lit/localize';
import { dedupeName, dedupeNumber, nameKey, numberedName } from '../core/names';

// Per pane, the search tab (or the collection pane's preview tab) included.
export const TAB_LIMIT = 20;
export const MAX_PINS = TAB_LIMIT - 1;
const PIN_LABEL_CHARS = 15;

export interface SearchDescription {
  query: string;
  seedFileName?: string | null;
  semanticQuery?: string | null;
}

const cut = (s: string, n: number | null) => (n === null ? s : [...s].slice(0, n).join(''));

function describe(d: SearchDescription, limit: number | null, kind: 'pin' | 'collection'): string {
  const pin = kind === 'pin';
  if (d.seedFileName) {
    const name = cut(d.seedFileName, limit);
    return pin ? msg(str`検索結果 (類似): 「${name}」`, { id: 'app-shell.pin.default-label-similar' })
      : msg(str`検索結果 (類似): 「${name}」`, { id: 'app-shell.collectionize.default-name-similar' });
  }
  const semantic = d.semanticQuery?.trim();
  if (semantic) {
    const q = cut(semantic, limit);
    return pin ? msg(str`検索結果 (意味): ${q}`, { id: 'app-shell.pin.default-label-semantic' })
      : msg(str`検索結果 (意味): ${q}`, { id: 'app-shell.collectionize.default-name-semantic' });
  }
  const q = d.query.trim();
  if (q) {
    const text = cut(q, limit);
    return pin ? msg(str`検索結果 (キーワード): ${text}`, { id: 'app-shell.pin.default-label-kw' })
      : msg(str`検索結果 (キーワード): ${text}`, { id: 'app-shell.collectionize.default-name-kw' });
  }
  return pin ? msg('検索結果', { id: 'app-shell.pin.default-label' }) : msg('検索結果', { id: 'app-shell.collectionize.default-name' });
}

const keySet = (names: Iterable<string>) => new Set([...names].map(nameKey));

// A new pin's default label among the labels the pins show: its number (0
// for the bare label, n for "label (n)"), which the label keeps in every
// language, and the label as it reads now.
export function pinDefaultName(d: SearchDescription, pinLabels: Iterable<string>): { n: number; name: string } {
  const base = describe(d, PIN_LABEL_CHARS, 'pin');
  const n = dedupeNumber(base, keySet(pinLabels));
  return { n, name: numberedName(base, n) };
}

// A default pin label in the window's language of the moment.
export const pinDefaultLabel = (d: SearchDescription, n: number) => numberedName(describe(d, PIN_LABEL_CHARS, 'pin'), n);

export const collectionDefaultName = (d: SearchDescription, collectionNames: Iterable<string>) =>
  dedupeName(describe(d, null, 'collection'), keySet(collectionNames));

// After closing tab `closedId`: the tab now at its position, else the one before, else `fallback`.
export function activeAfterClose(ids: readonly string[], closedId: string, activeId: string, fallback: string): string {
  if (closedId !== activeId) return activeId;
  const at = ids.indexOf(closedId);
  const rest = ids.filter((id) => id !== closedId);
  if (at < 0) return activeId;
  return rest[at] ?? rest[at - 1] ?? fallback;
}

// The next or previous tab, wrapping; from the first or last when `current` is not listed.
export function cycleTab(order: readonly string[], current: string, step: 1 | -1): string | null {
  if (order.length < 2) return null;
  const at = order.indexOf(current);
  if (at < 0) return step === 1 ? order[0]! : order[order.length - 1]!;
  return order[(at + step + order.length) % order.length]!;
}

export function moveTab<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return [...list];
  const next = [...list];
  const [t] = next.splice(from, 1);
  next.splice(to, 0, t!);
  return next;
}
