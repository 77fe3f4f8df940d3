// The result list's selection: what new rows do to it (kept when the rows are
// the same or only completed by more, restored from a captured view, filtered
// when the owner asks, otherwise the first row), moving the current row with
// Shift ranges, and the selection-changed event the shell follows.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import type { FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import type { ListMove } from './list-keys';
import type { ListViewState } from './result-list-base';
import { rowKey } from './row-actions';
import { EMPTY_SELECTION, filterTo, pageTarget, range, selectAll, single, type Selection } from './selection';

export interface SelectionDetail {
  item: FileRow | null;
  index: number;
  selectedCount: number;
  selectedDurationMs: number;
  selectedSizeBytes: number;
  selectedItems: FileRow[];
}

export interface ListSelectionHost extends ReactiveControllerHost, EventTarget {
  readonly rows: FileRow[];
  readonly rowHeight: number;
  readonly noAutoSelect: boolean;
  selection: Selection;
}

// What the selection needs of the list's scrolling.
export interface SelectionScroll {
  scrollAfterUpdate(top: number): void;
  reveal(index: number): void;
  readonly top: number;
  readonly viewport: { top: number; height: number };
}

// Whether the keys of `b`, each counted once, are exactly those of `a`. The
// same row objects in another order (the window's own sorts) are found by
// identity, which needs no string hashing.
function sameKeys(a: readonly string[], b: readonly string[], aRows: readonly FileRow[] | null, bRows: readonly FileRow[]): boolean {
  if (aRows && aRows.length === bRows.length) {
    const objects = new Set(aRows);
    if (objects.size === bRows.length && bRows.every((r) => objects.has(r))) return true;
  }
  const listed = new Set(b);
  return listed.size === a.length && a.every((k) => listed.has(k));
}

export const sameSelection = (a: Selection, b: Selection) => a.current === b.current &&
  a.selected.size === b.selected.size && [...a.selected].every((k) => b.selected.has(k));

export class ListSelection implements ReactiveController {
  // The rows' keys, in the rows' order, and the rows they were made for.
  keys: string[] = [];
  private keyedRows: readonly FileRow[] | null = null;
  // Set by the owner before new rows arrive: keep the selection, or restore a captured view.
  private preserveOnce = false;
  private presetState: ListViewState | null = null;
  private emitAfterUpdate = false;

  constructor(private readonly host: ListSelectionHost, private readonly scroll: SelectionScroll) {
    host.addController(this);
  }

  hostUpdated(): void {
    if (!this.emitAfterUpdate) return;
    this.emitAfterUpdate = false;
    this.emit();
  }

  // New rows: keep, filter or restart the selection, and scroll to the top when the order is new.
  rowsChanged(): void {
    const host = this.host;
    const before = this.keys;
    const beforeRows = this.keyedRows;
    this.keys = host.rows.map(rowKey);
    this.keyedRows = host.rows;
    const sameOrder = before.length === this.keys.length && before.every((k, i) => k === this.keys[i]);
    const previous = host.selection;
    const preset = this.presetState;
    // Rows only added after the ones shown (a list completed by a later read)
    // keep the selection like a preserved list.
    const appended = before.length > 0 && this.keys.length > before.length && before.every((k, i) => k === this.keys[i]);
    const preserved = host.noAutoSelect || this.preserveOnce || appended;
    this.presetState = null;
    this.preserveOnce = false;
    if (preset) {
      host.selection = filterTo(preset.selection, this.keys);
      this.scroll.scrollAfterUpdate(preset.scrollTop);
    } else if (preserved) {
      host.selection = filterTo(previous, this.keys);
    } else {
      // The same rows in a new order keep the current row; checked only when there is one.
      const current = previous.current;
      const keep = current !== null && before.length === this.keys.length && this.keys.includes(current) &&
        sameKeys(before, this.keys, beforeRows, host.rows);
      if (!keep) host.selection = this.keys.length ? single(this.keys[0]!) : EMPTY_SELECTION;
    }
    if (!preset && !sameOrder && !preserved) this.scroll.scrollAfterUpdate(0);
    const differs = !sameSelection(previous, host.selection);
    if (preset || (!sameOrder && (!preserved || differs))) this.emitAfterUpdate = true;
  }

  get selectedRows(): FileRow[] {
    const selected = this.host.selection.selected;
    if (selected.size === 0) return [];
    const rows = this.host.rows;
    // The keys made for these rows, when they are; rows set since are keyed afresh.
    if (this.keyedRows !== rows) return rows.filter((r) => selected.has(rowKey(r)));
    const keys = this.keys;
    // A few chosen rows (the usual case) are looked up; many are collected in one pass.
    if (selected.size <= 16) {
      const at: number[] = [];
      for (const k of selected) {
        for (let i = keys.indexOf(k); i >= 0; i = keys.indexOf(k, i + 1)) at.push(i);
      }
      return at.sort((x, y) => x - y).map((i) => rows[i]!);
    }
    const out: FileRow[] = [];
    for (let i = 0; i < keys.length; i++) if (selected.has(keys[i]!)) out.push(rows[i]!);
    return out;
  }

  get currentIndex(): number {
    const current = this.host.selection.current;
    return current === null ? -1 : this.keys.indexOf(current);
  }

  get cursorRow(): FileRow | null {
    const i = this.currentIndex;
    return i >= 0 ? this.host.rows[i]! : null;
  }

  // A new selection, its current row scrolled into view, told to the shell.
  set(next: Selection): void {
    this.host.selection = next;
    const index = this.currentIndex;
    if (index >= 0) this.scroll.reveal(index);
    this.emit();
  }

  emit(): void {
    const index = this.currentIndex;
    const items = this.selectedRows;
    emit<SelectionDetail>(this.host, 'selection-changed', {
      item: index >= 0 ? this.host.rows[index]! : null,
      index,
      selectedCount: items.length,
      selectedDurationMs: items.reduce((t, r) => t + (r.durationMs ?? 0), 0),
      selectedSizeBytes: items.reduce((t, r) => t + r.sizeBytes, 0),
      selectedItems: items,
    });
  }

  // Moves the current row to `index` (clamped); false when nothing changed.
  moveTo(index: number, extend = false): boolean {
    if (this.keys.length === 0) return false;
    const i = Math.max(0, Math.min(this.keys.length - 1, index));
    const key = this.keys[i]!;
    const now = this.host.selection;
    const next = extend && now.anchor !== null ? range(now, this.keys, key) : single(key);
    if (sameSelection(next, now)) return false;
    this.set(next);
    return true;
  }

  step(dir: 1 | -1, extend = false): boolean {
    const at = this.host.selection.current === null ? (dir > 0 ? -1 : this.keys.length) : this.currentIndex;
    return this.moveTo(at + dir, extend);
  }

  page(dir: 1 | -1, extend = false): boolean {
    const view = this.scroll.viewport;
    return this.moveTo(pageTarget(this.currentIndex, dir, this.keys.length, view.top, view.height, this.host.rowHeight), extend);
  }

  // A move asked by a key; false when nothing changed.
  move(move: ListMove, extend: boolean): boolean {
    switch (move) {
      case 'next': return this.step(1, extend);
      case 'previous': return this.step(-1, extend);
      case 'pageDown': return this.page(1, extend);
      case 'pageUp': return this.page(-1, extend);
      case 'first': return this.moveTo(0, extend);
      case 'last': return this.moveTo(this.keys.length - 1, extend);
    }
  }

  selectAll(): void {
    this.set(selectAll(this.host.selection, this.keys));
  }

  // The next rows keep the current selection (filtered to them).
  preserveOnNextRows(): void {
    this.preserveOnce = true;
  }

  captureViewState(): ListViewState {
    return { scrollTop: this.scroll.top, selection: this.host.selection };
  }

  // Applied when the next rows arrive.
  presetViewState(state: ListViewState): void {
    this.presetState = state;
  }

  applyViewState(state: ListViewState): void {
    this.host.selection = filterTo(state.selection, this.keys);
    this.scroll.scrollAfterUpdate(state.scrollTop);
    this.emitAfterUpdate = true;
  }

  // After rows were deleted: the row now at `index` (clamped) becomes the selection.
  applyPostDelete(index: number, scrollTop: number): void {
    this.scroll.scrollAfterUpdate(scrollTop);
    this.host.selection = this.keys.length ? single(this.keys[Math.max(0, Math.min(this.keys.length - 1, index))]!) : EMPTY_SELECTION;
    this.emitAfterUpdate = true;
  }
}
