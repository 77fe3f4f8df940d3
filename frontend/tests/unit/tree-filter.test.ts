// The trees' filter language, tree filtering, match highlighting and drag routines.
import { describe, expect, it } from 'vitest';
import {
  dragEdgeScrollStep, filterNodes, filterTree, highlightPieces, joinTooltip, makeDoubleClickDetector, narrows, NodeFilterCache, parseTreeFilter,
  pathMatches,
  treeFilterHighlightWords, treeFilterMatches,
} from '../../src/trees/tree-filter';

describe('parseTreeFilter', () => {
  it.each([
    ['blank and ideographic space only', ' \u3000\t', []],
    ['words in one group', 'Drum Kit', [[['drum', false, false], ['kit', false, false]]]],
    ['-x negates, a lone hyphen is a term', 'drum -snare -', [[['drum', false, false], ['snare', true, false], ['-', false, false]]]],
    ['OR splits groups, AND is ignored', 'a AND b OR c', [[['a', false, false], ['b', false, false]], [['c', false, false]]]],
    ['NOT negates the next token only', 'NOT metal x', [[['metal', true, false], ['x', false, false]]]],
    ['OR clears a pending NOT; empty groups dropped', 'NOT OR OR y', [[['y', false, false]]]],
    ['lower-case operators are terms', 'or not', [[['or', false, false], ['not', false, false]]]],
    ['typographic quotes make a phrase', '\u201CFoley  Step\u201D kick', [[['foley  step', false, true], ['kick', false, false]]]],
    ['an unclosed quote runs to the end', 'a "b c', [[['a', false, false], ['b c', false, true]]]],
    ['a quote ends a word', 'ab"cd"', [[['ab', false, false], ['cd', false, true]]]],
  ])('%s', (_, text, want) => {
    const groups = parseTreeFilter(text).orGroups.map((g) => g.map((t) => [t.value, t.negated, t.isPhrase]));
    expect(groups).toEqual(want);
  });

  it('marks wildcards and folds to NFC lower case', () => {
    const [t] = parseTreeFilter('CAFE\u0301*').orGroups[0]!;
    expect(t).toEqual({ value: 'caf\u00e9*', negated: false, isPhrase: false, hasWildcard: true });
  });
});

describe('treeFilterMatches', () => {
  it.each([
    ['drum -snare', 'Drum Loop', true],
    ['drum -snare', 'Snare Drum', false],
    ['drum OR "foley step"', 'Foley_Step_01', true],
    ['"foley step"', 'foley-step', true],
    ['"foley step"', 'foleystep', false],
    ['kick*', 'Kick Heavy', true],
    ['kick*', 'Big Kick', false],
    ['*kick', 'Big Kick', true],
    ['k*k', 'kick', true],
    ['k*k', 'k', false],
    ['a*b*c', 'axxbyyc', true],
    ['a*b*c', 'axxcyyb', false],
    ['-', 'one-shot', true],
    ['-', 'oneshot', false],
    ['NOT metal', 'Wood', true],
    ['NOT metal', 'Metal Hit', false],
  ])('%s on %s gives %s', (q, name, want) => {
    expect(treeFilterMatches(parseTreeFilter(q), name)).toBe(want);
  });
});

interface N {
  id: string;
  name: string;
  children?: N[];
}
const access = { key: (n: N) => n.id, name: (n: N) => n.name, children: (n: N) => n.children ?? [] };
const tree: N[] = [
  { id: 'f1', name: 'Impacts', children: [{ id: 'f2', name: 'Wood', children: [{ id: 'c1', name: 'Door Slam' }] }, { id: 'c2', name: 'Crash' }] },
  { id: 'f3', name: 'Metal', children: [{ id: 'c3', name: 'Door Creak' }] },
];

describe('filterTree', () => {
  it.each([
    ['a matching grandchild opens its ancestors', 'slam', ['c1', 'f1', 'f2'], ['f1', 'f2']],
    ['a matching folder shows without opening', 'impacts', ['f1'], []],
    ['a negation hides the whole subtree of a match', 'NOT metal', ['c1', 'c2', 'f1', 'f2'], ['f1', 'f2']],
    ['door in two branches', 'door', ['c1', 'c3', 'f1', 'f2', 'f3'], ['f1', 'f2', 'f3']],
    ['no filter shows nothing through the sets', '', [], []],
  ])('%s', (_, q, visible, forced) => {
    const r = filterTree(tree, access, parseTreeFilter(q));
    expect([...r.visible].sort()).toEqual(visible);
    expect([...r.forceExpanded].sort()).toEqual(forced);
  });

  it.each([
    ['every positive term may match a different name on the path', 'impacts slam', true],
    ['a negated term on any name rules the path out', 'slam -wood', false],
    ['OR groups still apply', 'metal OR slam', true],
  ])('path matching: %s', (_, q, want) => {
    expect(pathMatches(['Sfx', 'Impacts', 'Wood', 'Door Slam'], parseTreeFilter(q))).toBe(want);
  });

  it('with a path matcher, a negated ancestor name excludes the descendants', () => {
    const byPath = (names: string[], q: ReturnType<typeof parseTreeFilter>) => treeFilterMatches(q, names.join('/'));
    const r = filterTree(tree, access, parseTreeFilter('door -metal'), byPath);
    expect([...r.visible].sort()).toEqual(['c1', 'f1', 'f2']);
  });
});

// Names repeat at several depths so that path hits and own hits differ.
const deep: N[] = [
  ...tree,
  { id: 'f4', name: 'Foley_Steps', children: [
    { id: 'f5', name: 'Gravel', children: [{ id: 'c4', name: 'Door Gravel' }, { id: 'c5', name: 'ｄoor' }] },
    { id: 'f6', name: 'Metal Door', children: [] },
    { id: 'c6', name: 'Wood Creak' },
  ] },
];
const sorted = (s: Set<string>) => [...s].sort();
const nodesOf = (ns: N[]): FN[] => ns.map((n) => ({ key: n.id, name: n.name, children: nodesOf(n.children ?? []) }));
interface FN {
  key: string;
  name: string;
  children: FN[];
}

describe('filterNodes', () => {
  // The one-walk filter must answer what the plain walk answers on every query shape, by name and by path.
  it.each([
    'door', 'ｄoor', 'door slam', '-wood', 'door -metal', 'NOT door', 'gravel OR creak', '"foley steps"', 'd*r', '*vel',
    'foley door', '-foley OR metal', 'door OR -door', 'metal -metal', 'nothing', 'creak OR slam -impacts',
  ])('%s', (text) => {
    const q = parseTreeFilter(text);
    for (const byPath of [false, true]) {
      const plain = filterTree(deep, access, q, byPath ? pathMatches : undefined);
      const fast = filterNodes(nodesOf(deep), q, byPath);
      expect([byPath, sorted(fast.visible)]).toEqual([byPath, sorted(plain.visible)]);
      expect([byPath, sorted(fast.forceExpanded)]).toEqual([byPath, sorted(plain.forceExpanded)]);
    }
  });
});

describe('filtering as the user types', () => {
  // After the first query, the second may walk only what the first let through, or come from the kept answers.
  it.each([
    ['do', 'door', true],
    ['door', 'door gravel', true],
    ['door', 'door -metal', true],
    ['-metal', '-metal door', true],
    ['NOT door', 'NOT door gravel', true],
    ['"foley steps"', '"foley steps" door', true],
    ['d*r', 'd*r gravel', true],
    ['door', 'oo', false],
    ['"foley st"', '"foley steps"', false],
    ['d*', 'd*r', false],
    ['-metal', '-meta', false],
    ['gravel', 'gravel OR wood', false],
    ['door OR metal', 'door', false],
  ])('%s, then %s', (first, second, narrower) => {
    const [a, b] = [parseTreeFilter(first), parseTreeFilter(second)];
    expect(narrows(a, b)).toBe(narrower);
    const roots = nodesOf(deep);
    for (const byPath of [false, true]) {
      const cache = new NodeFilterCache<string>(byPath);
      for (const [q, text] of [[a, first], [b, second], [a, first]] as const) {
        const got = cache.result(roots, q);
        const want = filterNodes(roots, q, byPath);
        expect([byPath, text, sorted(got.visible), sorted(got.forceExpanded)]).toEqual([byPath, text, sorted(want.visible), sorted(want.forceExpanded)]);
      }
    }
  });
});

describe('highlighting', () => {
  it('collects words: phrase words, wildcard pieces of two or more, no negations, longest first', () => {
    expect(treeFilterHighlightWords(parseTreeFilter('"foley_step" k*ab* -x door door'))).toEqual(['foley', 'step', 'door', 'ab']);
  });

  it.each([
    ['overlapping and touching finds merge', 'aaab', ['aa', 'b'], [['aaab', true]]],
    ['case-insensitive, the original kept', 'Big KICK', ['kick'], [['Big ', false], ['KICK', true]]],
    ['no match leaves the text', 'snare', ['kick'], [['snare', false]]],
    ['empty text gives nothing', '', ['kick'], []],
    ['a decomposed accent is marked whole', 'Cafe\u0301 noir', ['caf\u00e9'], [['Cafe\u0301', true], [' noir', false]]],
  ])('%s', (_, text, words, want) => {
    expect(highlightPieces(text, words).map((p) => [p.text, p.hit])).toEqual(want);
  });
});

describe('drag and click routines', () => {
  it.each([
    [100, -14],
    [135, -1],
    [136, 0],
    [300, 0],
    [465, 1],
    [500, 14],
  ])('edge scroll step at y=%i is %i', (y, step) => {
    expect(dragEdgeScrollStep({ top: 100, bottom: 500 }, y)).toBe(step);
  });

  it.each([
    ['same key inside the interval', [['A', 0], ['A', 300]], [false, true]],
    ['another key in between', [['A', 0], ['B', 100], ['A', 200]], [false, false, false]],
    ['too slow', [['A', 0], ['A', 401]], [false, false]],
    ['a triple click is one double and a new single', [['A', 0], ['A', 100], ['A', 200]], [false, true, false]],
  ])('double click detector: %s', (_, clicks, want) => {
    let t = 0;
    const detect = makeDoubleClickDetector(400, () => t);
    expect(clicks.map(([k, at]) => ((t = at as number), detect(k as string)))).toEqual(want);
  });

  it('joins a tooltip line to a title', () => {
    expect([joinTooltip('  ', 'x'), joinTooltip(' T ', 'x')]).toEqual(['x', 'T\nx']);
  });
});
