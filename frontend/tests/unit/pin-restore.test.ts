// Saved pin tabs matched at start to the pins the program has.
import { expect, test } from 'vitest';
import { restorePinTabs, type LivePin } from '../../src/tabs/pin-restore';
import type { PinTab } from '../../src/tabs/result-tabs';

const tag = { id: 4, label: 'Wood', color: null };
const seed = { libraryId: 1, fileId: 9, fileName: 'door.wav' };
const saved = (id: string, label: string | null, query = `q${id}`): PinTab =>
  ({ id, label, query, scope: [], tags: [tag], similarSeed: null, semanticQuery: 'soft' });
const bare = (id: string, label: string): PinTab =>
  ({ id, label, query: '', scope: [], tags: [], similarSeed: null, semanticQuery: null });
const ALL = { tags: true, semanticSearch: true };

// What each restored tab is: id, label and the query it kept.
const shape = (tabs: PinTab[]) => tabs.map((t) => `${t.id}:${t.label}:${t.query}`);

test.each([
  {
    name: 'tabs whose pins kept their ids, under the pins\' current names, in saved order',
    tabs: [saved('7', 'Old'), saved('5', 'B')], active: '5', pins: [{ id: 5, name: 'B' }, { id: 7, name: 'Renamed' }],
    want: ['7:Renamed:q7', '5:B:q5'], activeId: '5',
  },
  {
    name: 'a tab whose pin is gone is matched by its label',
    tabs: [saved('7', 'Doors'), saved('8', 'Rain')], active: '8', pins: [{ id: 7, name: 'Doors' }, { id: 30, name: 'Rain' }],
    want: ['7:Doors:q7', '30:Rain:q8'], activeId: '30',
  },
  {
    name: 'no id matches at all (a rebuilt database): paired with the pins in order',
    tabs: [saved('1', 'A'), saved('2', 'B')], active: '2', pins: [{ id: 40, name: 'X' }, { id: 41, name: 'Y' }, { id: 42, name: 'Z' }],
    want: ['40:X:q1', '41:Y:q2', '42:Z:'], activeId: '41',
  },
  {
    name: 'with one id matched, an unmatched tab is not paired and a pin without a tab comes bare',
    tabs: [saved('1', 'A'), saved('2', 'Gone')], active: '2', pins: [{ id: 1, name: 'A' }, { id: 9, name: 'New' }],
    want: ['1:A:q1', '9:New:'], activeId: 'search',
  },
  {
    name: 'a duplicated saved tab counts once, the first wins',
    tabs: [saved('3', 'A', 'first'), saved('3', 'A', 'second')], active: '3', pins: [{ id: 3, name: 'A' }],
    want: ['3:A:first'], activeId: '3',
  },
  {
    name: 'no pins: no tabs',
    tabs: [saved('3', 'A')], active: '3', pins: [],
    want: [], activeId: 'search',
  },
] as Array<{ name: string; tabs: PinTab[]; active: string; pins: LivePin[]; want: string[]; activeId: string }>)('$name', (c) => {
  const got = restorePinTabs(c.tabs, c.active, c.pins, ALL, 'search');
  expect(shape(got.tabs)).toEqual(c.want);
  expect(got.activeId).toBe(c.activeId);
  expect(got.cutFrom).toBeNull();
});

test('a matched tab keeps its conditions; a bare tab has none; flags that are off drop tags and meaning', () => {
  const withSeed = { ...saved('1', 'A'), similarSeed: seed };
  const on = restorePinTabs([withSeed], '1', [{ id: 1, name: 'A' }, { id: 2, name: 'B' }], ALL, 'search');
  expect(on.tabs).toEqual([{ ...withSeed, label: 'A' }, bare('2', 'B')]);
  const off = restorePinTabs([withSeed], '1', [{ id: 1, name: 'A' }], { tags: false, semanticSearch: false }, 'search');
  expect(off.tabs[0]).toMatchObject({ tags: [], semanticQuery: null, similarSeed: seed, query: 'q1' });
});

test('a default label stays one while its pin keeps the name it was given; renamed, the pin\'s name is the label', () => {
  const made = { ...saved('1', 'Search results (keyword): rain'), autoLabel: 0 };
  const numbered = { ...saved('2', 'Search results (keyword): rain (1)'), autoLabel: 1 };
  const got = restorePinTabs([made, numbered], '1', [{ id: 1, name: 'Search results (keyword): rain' }, { id: 2, name: 'Storms' }], ALL, 'search');
  expect(got.tabs.map((t) => [t.label, t.autoLabel ?? null])).toEqual([['Search results (keyword): rain', 0], ['Storms', null]]);
});

test('twenty-two saved pin tabs restore nineteen and say how many there were', () => {
  const tabs = Array.from({ length: 22 }, (_, i) => saved(String(i + 1), `P${i + 1}`));
  const pins = tabs.map((t) => ({ id: Number(t.id), name: t.label! }));
  const got = restorePinTabs(tabs, '22', pins, ALL, 'search');
  expect(got.tabs.map((t) => t.id)).toEqual(tabs.slice(0, 19).map((t) => t.id));
  expect(got.cutFrom).toBe(22);
  expect(got.activeId).toBe('search');
});
