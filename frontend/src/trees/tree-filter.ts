// The small query language of the three trees' filter boxes, the filtering of
// a tree by it, the highlighting of matches in node names, and the pointer
// routines the trees share while dragging nodes.
import { html, type TemplateResult } from 'lit';

export interface TreeFilterTerm {
  value: string;
  negated: boolean;
  isPhrase: boolean;
  hasWildcard: boolean;
}

export interface TreeFilterQuery {
  orGroups: TreeFilterTerm[][];
}

// Unicode white space, the ideographic space included (typed with a Japanese IME).
const WS = '\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000';
const WS_CHAR = new RegExp(`[${WS}]`);
const WS_EDGES = new RegExp(`^[${WS}]+|[${WS}]+$`, 'g');
const QUOTES = new Set(['"', '\u201C', '\u201D']);
const SEPARATOR_RUNS = new RegExp(`[${WS}_\\-./\\\\:]+`, 'g');

// Trees fold the same names again on every keystroke; the folded forms are
// kept (a bounded number) so a keystroke over 10,000 nodes stays cheap.
const FOLD_CACHE_MAX = 200_000;
function remembered<T>(make: (s: string) => T): (s: string) => T {
  const made = new Map<string, T>();
  return (s) => {
    let v = made.get(s);
    if (v === undefined) {
      if (made.size >= FOLD_CACHE_MAX) made.clear();
      v = make(s);
      made.set(s, v);
    }
    return v;
  };
}

export const fold = remembered((s) => s.toLowerCase().normalize('NFC'));
const trimWs = (s: string) => s.replace(WS_EDGES, '');

// Separator runs become single spaces, so "Foley_Step" and "foley step" meet.
const foldSeparators = remembered((s) => s.replace(SEPARATOR_RUNS, ' ').replace(/^ /, '').replace(/ $/, ''));
const globPieces = remembered((pattern) => pattern.split('*'));

interface Token {
  text: string;
  phrase: boolean;
}

function tokenize(text: string): Token[] {
  const chars = [...text];
  const tokens: Token[] = [];
  let i = 0;
  while (i < chars.length) {
    const c = chars[i]!;
    if (WS_CHAR.test(c)) {
      i++;
    } else if (QUOTES.has(c)) {
      let j = i + 1;
      while (j < chars.length && !QUOTES.has(chars[j]!)) j++;
      const phrase = trimWs(chars.slice(i + 1, j).join(''));
      if (phrase) tokens.push({ text: phrase, phrase: true });
      i = j + 1;
    } else {
      let j = i;
      while (j < chars.length && !WS_CHAR.test(chars[j]!) && !QUOTES.has(chars[j]!)) j++;
      tokens.push({ text: chars.slice(i, j).join(''), phrase: false });
      i = j;
    }
  }
  return tokens;
}

export function parseTreeFilter(text: string): TreeFilterQuery {
  const trimmed = trimWs(text);
  const orGroups: TreeFilterTerm[][] = [];
  if (!trimmed) return { orGroups };
  let group: TreeFilterTerm[] = [];
  let negate = false;
  const term = (raw: string, negated: boolean, isPhrase: boolean): TreeFilterTerm => {
    const value = fold(raw);
    return { value, negated, isPhrase, hasWildcard: value.includes('*') };
  };
  for (const t of tokenize(trimmed)) {
    if (!t.phrase && t.text === 'AND') continue;
    if (!t.phrase && t.text === 'OR') {
      if (group.length) orGroups.push(group);
      group = [];
      negate = false;
    } else if (!t.phrase && t.text === 'NOT') {
      negate = true;
    } else if (!t.phrase && t.text.length >= 2 && t.text.startsWith('-')) {
      group.push(term(t.text.slice(1), true, false));
      negate = false;
    } else {
      group.push(term(t.text, negate, t.phrase));
      negate = false;
    }
  }
  if (group.length) orGroups.push(group);
  return { orGroups };
}

export const hasTreeFilter = (q: TreeFilterQuery | null | undefined): boolean => !!q && q.orGroups.length > 0;

function globMatch(name: string, pattern: string): boolean {
  const pieces = globPieces(pattern);
  const first = pieces[0]!;
  const last = pieces[pieces.length - 1]!;
  if (!name.startsWith(first)) return false;
  let pos = first.length;
  for (let i = 1; i < pieces.length - 1; i++) {
    const p = pieces[i]!;
    const at = name.indexOf(p, pos);
    if (at < 0) return false;
    pos = at + p.length;
  }
  return name.length - last.length >= pos && name.endsWith(last);
}

// `name` is already lower-cased and NFC.
export function termMatches(term: TreeFilterTerm, name: string): boolean {
  if (term.isPhrase) return foldSeparators(name).includes(foldSeparators(term.value));
  if (term.hasWildcard) return globMatch(name, term.value);
  return name.includes(term.value);
}

function groupMatches(group: TreeFilterTerm[], name: string): boolean {
  return group.every((t) => termMatches(t, name) !== t.negated);
}

export function treeFilterMatches(query: TreeFilterQuery, name: string): boolean {
  const n = fold(name);
  return query.orGroups.some((g) => groupMatches(g, n));
}

// A node is hidden with its whole subtree when every group rules it out by one
// of its negated terms, looking at any name on the path when paths count.
function excluded(query: TreeFilterQuery, names: readonly string[]): boolean {
  return query.orGroups.every((g) => g.some((t) => t.negated && names.some((n) => termMatches(t, fold(n)))));
}

export type PathMatcher = (pathNames: string[], query: TreeFilterQuery) => boolean;

// A node matches through its whole path: every positive term may match any name on it.
export const pathMatches: PathMatcher = (names, query) => {
  const all = names.map(fold);
  return query.orGroups.some((g) => g.every((t) => all.some((n) => termMatches(t, n)) !== t.negated));
};

export interface TreeFilterResult<K> {
  visible: Set<K>;
  forceExpanded: Set<K>;
}

export function filterTree<N, K>(
  roots: readonly N[],
  access: { key: (n: N) => K; name: (n: N) => string; children: (n: N) => readonly N[] },
  query: TreeFilterQuery,
  pathMatcher?: PathMatcher,
): TreeFilterResult<K> {
  const visible = new Set<K>();
  const forceExpanded = new Set<K>();
  if (!hasTreeFilter(query)) return { visible, forceExpanded };
  // Only a query whose every group has a negated term can exclude a node.
  const canExclude = query.orGroups.every((g) => g.some((t) => t.negated));
  const walk = (node: N, path: string[]): boolean => {
    const name = access.name(node);
    const names = pathMatcher ? [...path, name] : path;
    if (canExclude && excluded(query, pathMatcher ? names : [name])) return false;
    const matches = pathMatcher ? pathMatcher(names, query) : treeFilterMatches(query, name);
    let anyChild = false;
    for (const c of access.children(node)) if (walk(c, names)) anyChild = true;
    const key = access.key(node);
    if (anyChild) forceExpanded.add(key);
    if (anyChild || matches) visible.add(key);
    return anyChild || matches;
  };
  for (const r of roots) walk(r, []);
  return { visible, forceExpanded };
}

// A tree as `filterNodes` walks it; a tree builds these once per load.
export interface FilterNode<K = string> {
  key: K;
  name: string;
  children: readonly FilterNode<K>[];
}

// Names folded once per node object, not once per keystroke.
const foldedNames = new WeakMap<FilterNode<unknown>, string>();
function foldedName(n: FilterNode<unknown>): string {
  let f = foldedNames.get(n);
  if (f === undefined) foldedNames.set(n, (f = fold(n.name)));
  return f;
}

// Folds every name ahead of the first keystroke (when the filter box appears).
export function prepareFilterNodes(roots: readonly FilterNode<unknown>[]): void {
  for (const n of roots) {
    foldedName(n);
    prepareFilterNodes(n.children);
  }
}

// What `filterTree` answers (with `pathMatches` when `byPath`), but each node
// tests each term once against its own name, inheriting its parent's hits
// when the path counts, so a keystroke costs nodes x terms rather than
// nodes x depth. Hits live in one buffer per depth: nothing is allocated per node.
// Nodes outside `within` (the visible nodes of a query this one narrows) are
// passed over with everything below them.
export function filterNodes<K>(
  roots: readonly FilterNode<K>[],
  query: TreeFilterQuery,
  byPath: boolean,
  within?: ReadonlySet<K>,
): TreeFilterResult<K> {
  const visible = new Set<K>();
  const forceExpanded = new Set<K>();
  const groups = query.orGroups;
  if (!groups.length) return { visible, forceExpanded };
  const terms = groups.flat();
  const count = terms.length;
  const negated = terms.map((t) => t.negated);
  // Where each group's terms end in `terms`.
  const ends: number[] = [];
  for (const g of groups) ends.push((ends[ends.length - 1] ?? 0) + g.length);
  const buffers: boolean[][] = [new Array<boolean>(count).fill(false)];
  const walk = (n: FilterNode<K>, depth: number): boolean => {
    if (within && !within.has(n.key)) return false;
    const name = foldedName(n);
    const parentHits = buffers[depth - 1]!;
    const hits = (buffers[depth] ??= new Array<boolean>(count));
    for (let i = 0; i < count; i++) hits[i] = (byPath && parentHits[i]!) || termMatches(terms[i]!, name);
    let ruledOut = true;
    let matches = false;
    for (let g = 0, i = 0; g < ends.length; g++) {
      let negHit = false;
      let all = true;
      for (; i < ends[g]!; i++) {
        if (negated[i] && hits[i]) negHit = true;
        if (hits[i] === negated[i]) all = false;
      }
      if (!negHit) ruledOut = false;
      if (all) matches = true;
    }
    if (ruledOut) return false;
    let anyChild = false;
    for (const c of n.children) if (walk(c, depth + 1)) anyChild = true;
    if (anyChild) forceExpanded.add(n.key);
    if (anyChild || matches) visible.add(n.key);
    return anyChild || matches;
  };
  for (const r of roots) walk(r, 1);
  return { visible, forceExpanded };
}

const plainWord = (t: TreeFilterTerm) => !t.negated && !t.isPhrase && !t.hasWildcard;

// True when whatever `next` lets through, `prev` lets through too: both one
// group, and each term of `prev` is in `next`, a plain word possibly
// lengthened there (a name holding "door" holds "do").
export function narrows(prev: TreeFilterQuery, next: TreeFilterQuery): boolean {
  const [a, b] = [prev.orGroups, next.orGroups];
  if (a.length !== 1 || b.length !== 1) return false;
  return a[0]!.every((p) => b[0]!.some((n) => (plainWord(p) && plainWord(n)
    ? n.value.includes(p.value)
    : p.value === n.value && p.negated === n.negated && p.isPhrase === n.isPhrase)));
}

const KEPT_RESULTS = 8;

// A tree's recent filter answers. Backspacing returns to a query just
// answered, and typing on mostly narrows one, so only what that one let
// through is walked again.
export class NodeFilterCache<K> {
  private roots: readonly FilterNode<K>[] | null = null;
  private kept = new Map<string, { query: TreeFilterQuery; result: TreeFilterResult<K> }>();

  constructor(private readonly byPath: boolean) {}

  result(roots: readonly FilterNode<K>[], query: TreeFilterQuery): TreeFilterResult<K> {
    if (roots !== this.roots) {
      this.kept.clear();
      this.roots = roots;
    }
    const key = JSON.stringify(query.orGroups);
    const hit = this.kept.get(key);
    if (hit) {
      this.kept.delete(key);
      this.kept.set(key, hit);
      return hit.result;
    }
    let within: ReadonlySet<K> | undefined;
    for (const k of this.kept.values()) {
      if (narrows(k.query, query) && (!within || k.result.visible.size < within.size)) within = k.result.visible;
    }
    const result = filterNodes(roots, query, this.byPath, within);
    this.kept.set(key, { query, result });
    if (this.kept.size > KEPT_RESULTS) this.kept.delete(this.kept.keys().next().value!);
    return result;
  }
}

export function treeFilterHighlightWords(query: TreeFilterQuery): string[] {
  const words = new Set<string>();
  for (const g of query.orGroups) {
    for (const t of g) {
      if (t.negated) continue;
      if (t.isPhrase) foldSeparators(t.value).split(' ').filter(Boolean).forEach((w) => words.add(w));
      else if (t.hasWildcard) t.value.split('*').filter((p) => [...p].length >= 2).forEach((w) => words.add(w));
      else words.add(t.value);
    }
  }
  return [...words].sort((a, b) => b.length - a.length);
}

export interface HighlightPiece {
  text: string;
  hit: boolean;
}

// Folds the text code point by code point, remembering which stretch of the
// original each folded character came from; a combining mark that folds into
// the character before it widens that character's stretch instead.
function foldWithMap(text: string): { folded: string; from: number[]; to: number[] } {
  let folded = '';
  const from: number[] = [];
  const to: number[] = [];
  let segStart = 0;
  let segOrig = '';
  let segFolded = '';
  let i = 0;
  for (const c of text) {
    const joined = segOrig ? fold(segOrig + c) : '';
    if (segOrig && joined.length <= segFolded.length) {
      folded = folded.slice(0, folded.length - segFolded.length) + joined;
      from.length = to.length = folded.length;
      segOrig += c;
      segFolded = joined;
    } else {
      segStart = i;
      segOrig = c;
      segFolded = fold(c);
      folded += segFolded;
    }
    for (let k = folded.length - segFolded.length; k < folded.length; k++) {
      from[k] = segStart;
      to[k] = i + c.length;
    }
    i += c.length;
  }
  return { folded, from, to };
}

export function highlightPieces(text: string, words: readonly string[]): HighlightPiece[] {
  if (!text) return [];
  if (!words.length) return [{ text, hit: false }];
  const { folded, from, to } = foldWithMap(text);
  const ranges: Array<[number, number]> = [];
  for (const w of words) {
    if (!w) continue;
    for (let at = folded.indexOf(w); at >= 0; at = folded.indexOf(w, at + 1)) {
      ranges.push([from[at]!, to[at + w.length - 1]!]);
    }
  }
  if (!ranges.length) return [{ text, hit: false }];
  ranges.sort((a, b) => a[0] - b[0] || b[1] - a[1]);
  const merged: Array<[number, number]> = [];
  for (const r of ranges) {
    const last = merged[merged.length - 1];
    if (last && r[0] <= last[1]) last[1] = Math.max(last[1], r[1]);
    else merged.push([r[0], r[1]]);
  }
  const pieces: HighlightPiece[] = [];
  let pos = 0;
  for (const [s, e] of merged) {
    if (s > pos) pieces.push({ text: text.slice(pos, s), hit: false });
    pieces.push({ text: text.slice(s, e), hit: true });
    pos = e;
  }
  if (pos < text.length) pieces.push({ text: text.slice(pos), hit: false });
  return pieces;
}

// Names come from files and users: every piece is bound as text, never as markup.
export function highlightMatches(text: string, words: readonly string[]): TemplateResult {
  return html`${highlightPieces(text, words).map((p) => (p.hit ? html`<mark class="hit">${p.text}</mark>` : p.text))}`;
}

// The styles of `highlightMatches`' marks, for the trees' own style sheets.
export const HIT_MARK_CSS = `mark.hit { background: var(--search-hit-bg, var(--highlight-bg)); color: inherit; font: inherit; border-radius: 3px;
  padding: 0 2px; box-decoration-break: clone; -webkit-box-decoration-break: clone; }`;

const EDGE_ZONE_PX = 36;
const EDGE_MAX_STEP_PX = 14;

export function dragEdgeScrollStep(rect: { top: number; bottom: number }, y: number): number {
  const fromTop = y - rect.top;
  if (fromTop < EDGE_ZONE_PX) return -Math.ceil(((EDGE_ZONE_PX - Math.max(0, fromTop)) / EDGE_ZONE_PX) * EDGE_MAX_STEP_PX);
  const fromBottom = rect.bottom - y;
  if (fromBottom < EDGE_ZONE_PX) return Math.ceil(((EDGE_ZONE_PX - Math.max(0, fromBottom)) / EDGE_ZONE_PX) * EDGE_MAX_STEP_PX);
  return 0;
}

export const passedVerticalThreshold = (y0: number, y1: number): boolean => Math.abs(y1 - y0) >= 6;

export const passedDragThreshold = (a: { x: number; y: number }, b: { x: number; y: number }): boolean =>
  Math.hypot(b.x - a.x, b.y - a.y) >= 10;

export function makeDoubleClickDetector(intervalMs = 400, now: () => number = () => performance.now()): (key: string) => boolean {
  let last: { key: string; at: number } | null = null;
  return (key) => {
    const t = now();
    if (last && last.key === key && t - last.at <= intervalMs) {
      last = null;
      return true;
    }
    last = { key, at: t };
    return false;
  };
}

export function joinTooltip(title: string | null | undefined, line: string): string {
  const t = (title ?? '').trim();
  return t ? `${t}\n${line}` : line;
}
