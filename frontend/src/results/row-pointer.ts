// Pointing at rows: a click selects (Shift for a range, Ctrl or Cmd to add
// or take away) and, with auto-play, plays; a double click plays once; a rest
// on a row plays it with hover auto-play; a click in the playing row's
// waveform seeks.
import type { ReactiveController } from 'lit';
import { emit } from '../core/events';
import type { ResultListBase } from './result-list-base';
import { range, single, toggle, type Selection } from './selection';

export interface RowPointerParts {
  keys(): readonly string[];
  select(next: Selection): void;
  // The click ends a reorder drag: it selects nothing.
  clickTaken(): boolean;
}

export class RowPointer implements ReactiveController {
  // The row the first click of a double click played already.
  private clickPlayed: string | null = null;
  private hoverTimer = 0;

  constructor(private readonly host: ResultListBase, private readonly parts: RowPointerParts) {
    host.addController(this);
  }

  hostDisconnected(): void {
    clearTimeout(this.hoverTimer);
  }

  // Hover auto-play: resting on a row for a moment plays it.
  enter(index: number): void {
    if (!this.host.hoverAutoPlay) return;
    clearTimeout(this.hoverTimer);
    const row = this.host.rows[index];
    this.hoverTimer = window.setTimeout(() => row && emit(this.host, 'play-requested', { item: row }), 120);
  }

  leave = () => clearTimeout(this.hoverTimer);

  click(e: MouseEvent, index: number): void {
    if (this.parts.clickTaken()) return;
    const row = this.host.rows[index]!;
    const key = this.parts.keys()[index]!;
    if (e.shiftKey && this.host.selection.anchor !== null) {
      this.parts.select(range(this.host.selection, this.parts.keys(), key));
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      this.parts.select(toggle(this.host.selection, key));
      return;
    }
    const onlyThis = this.host.selection.selected.size === 1 && this.host.selection.selected.has(key);
    if (!onlyThis) this.parts.select(single(key));
    this.clickPlayed = null;
    const plays = onlyThis ? this.host.selectAutoPlay || this.host.hoverAutoPlay : this.host.selectAutoPlay;
    if (plays && e.detail <= 1) {
      this.clickPlayed = key;
      emit(this.host, 'play-requested', { item: row });
    }
  }

  dblClick(index: number): void {
    const key = this.parts.keys()[index]!;
    if (!(this.host.selection.selected.size === 1 && this.host.selection.selected.has(key))) this.parts.select(single(key));
    if (this.clickPlayed !== key) emit(this.host, 'play-requested', { item: this.host.rows[index] });
    this.clickPlayed = null;
  }

  // A click in the playing row's waveform seeks there.
  waveClick(e: MouseEvent, index: number): void {
    if (this.parts.keys()[index] !== this.host.playingKey) return;
    e.stopPropagation();
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    emit(this.host, 'seek-requested', { ratio: Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) });
  }
}
