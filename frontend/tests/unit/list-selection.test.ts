import { describe, expect, test } from 'vitest';
import type { FileRow } from '../../src/bridge/commands';
import { ListSelection, type SelectionDetail } from '../../src/results/list-selection';
import { EMPTY_SELECTION, single, type Selection } from '../../src/results/selection';

const row = (id: number) => ({ id, libraryId: 1, fileName: `take ${id}.wav`, durationMs: 1000, sizeBytes: 10 }) as FileRow;
const rows = (...ids: number[]) => ids.map(row);

// A list without a page: the selection, its rows and what it told and scrolled.
function list(noAutoSelect = false) {
  const told: SelectionDetail[] = [];
  const scrolled: number[] = [];
  const host = Object.assign(new EventTarget(), {
    rows: [] as FileRow[], rowHeight: 20, noAutoSelect, selection: EMPTY_SELECTION as Selection,
    addController() {}, removeController() {}, requestUpdate() {}, updateComplete: Promise.resolve(true),
  });
  host.addEventListener('selection-changed', (e) => told.push((e as CustomEvent<SelectionDetail>).detail));
  const scroll = {
    scrollAfterUpdate: (top: number) => void scrolled.push(top), reveal() {}, top: 0, viewport: { top: 0, height: 200 },
  };
  const selection = new ListSelection(host, scroll);
  // New rows as the element hands them over, then the update that follows.
  const show = (next: FileRow[]) => {
    host.rows = next;
    selection.rowsChanged();
    selection.hostUpdated();
  };
  return { host, selection, told, scrolled, show };
}

describe('the result list\'s selection', () => {
  test('new rows select the first and scroll to the top', () => {
    const l = list();
    l.show(rows(1, 2, 3));
    expect(l.host.selection.current).toBe('1:1');
    expect(l.scrolled).toEqual([0]);
    expect(l.told.at(-1)?.item?.id).toBe(1);
  });

  test('rows completed by a later read keep the selection and the scroll, and tell nothing new', () => {
    const l = list();
    l.show(rows(1, 2, 3));
    l.selection.moveTo(2);
    const told = l.told.length;
    l.show(rows(1, 2, 3, 4, 5, 6));
    expect(l.host.selection.current).toBe('1:3');
    expect(l.scrolled).toEqual([0]);
    expect(l.told.length).toBe(told);
  });

  test('a re-sort of the same rows keeps the current row', () => {
    const l = list();
    l.show(rows(1, 2, 3));
    l.selection.moveTo(1);
    l.show(rows(3, 2, 1));
    expect(l.host.selection.current).toBe('1:2');
  });

  test('other rows start again from the first', () => {
    const l = list();
    l.show(rows(1, 2, 3));
    l.selection.moveTo(2);
    l.show(rows(3, 4));
    expect(l.host.selection.current).toBe('1:3');
    l.show(rows(7, 8));
    expect(l.host.selection.current).toBe('1:7');
    l.show([]);
    expect(l.host.selection).toBe(EMPTY_SELECTION);
  });

  test('a captured view comes back with the next rows, filtered to them', () => {
    const l = list();
    l.show(rows(1, 2, 3));
    l.selection.moveTo(1);
    l.selection.presetViewState({ scrollTop: 120, selection: { selected: new Set(['1:2', '1:9']), current: '1:2', anchor: '1:2' } });
    l.show(rows(2, 3, 4));
    expect([...l.host.selection.selected]).toEqual(['1:2']);
    expect(l.scrolled.at(-1)).toBe(120);
  });

  test('moving with Shift extends from the anchor; moving past the ends stops there', () => {
    const l = list();
    l.show(rows(1, 2, 3, 4));
    expect(l.selection.step(1, true)).toBe(true);
    expect(l.selection.step(1, true)).toBe(true);
    expect([...l.host.selection.selected]).toEqual(['1:1', '1:2', '1:3']);
    expect(l.told.at(-1)?.selectedCount).toBe(3);
    expect(l.selection.moveTo(99)).toBe(true);
    expect(l.host.selection.current).toBe('1:4');
    expect(l.selection.step(1)).toBe(false);
  });

  test('key moves: to the last row, a page up to the first row in view, to the last again extending the range', () => {
    const l = list();
    l.show(rows(...Array.from({ length: 30 }, (_, i) => i + 1)));
    expect(l.selection.move('last', false)).toBe(true);
    expect(l.host.selection.current).toBe('1:30');
    // The fake view stays at the top: a page up lands on its first row.
    expect(l.selection.move('pageUp', false)).toBe(true);
    expect(l.host.selection.current).toBe('1:1');
    expect(l.selection.move('last', true)).toBe(true);
    expect(l.host.selection.selected.size).toBe(30);
    expect(l.selection.move('next', false)).toBe(true);
    expect(l.selection.move('next', false)).toBe(false);
  });

  test('after deleting rows the row now at the old place is chosen', () => {
    const l = list();
    l.show(rows(1, 2, 3));
    l.show(rows(1, 3));
    l.selection.applyPostDelete(5, 40);
    l.selection.hostUpdated();
    expect(l.host.selection).toEqual(single('1:3'));
    expect(l.scrolled.at(-1)).toBe(40);
  });
});
