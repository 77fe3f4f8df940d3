// What the library tree and the tag tree draw alike: the rows of a virtual
// tree (only those near the scroll position exist in the page), each placed
// at its index and indented by depth with its open/closed chevron, the height
// of the scrolling box they are drawn for, the drag ghost, and the rows' looks.
import { msg, str } from '@lit/localize';
import { css, html, nothing, unsafeCSS, type ReactiveController, type ReactiveControllerHost, type TemplateResult } from 'lit';
import { visibleRowWindow } from '../core/display-scale';
import { HIT_MARK_CSS } from './tree-filter';

// The rows to draw for the scroll position, each with its index in the tree.
export function drawnTreeRows<R>(rows: readonly R[], scrollTop: number, viewport: number, rowHeight: number,
  draw: (row: R, index: number) => TemplateResult): TemplateResult[] {
  const { start, end } = visibleRowWindow(scrollTop, viewport, rows.length, { rowHeight, headerHeight: 0, overscan: 8 });
  return rows.slice(start, end).map((r, i) => draw(r, start + i));
}

// A drawn row's place: its index times the row height, indented by its depth.
export const treeRowBox = (index: number, rowHeight: number, depth: number) =>
  `top:${index * rowHeight}px;height:${rowHeight}px;padding-left:${6 + depth * 12}px`;

// The open/closed chevron; a row without children keeps its room.
export function treeChevron(hasChildren: boolean, open: boolean, toggle: () => void, label?: string) {
  return html`<button class="chev ${hasChildren ? '' : 'hidden'}" tabindex="-1" aria-label=${label ?? nothing}
    @click=${(e: Event) => {
      e.stopPropagation();
      toggle();
    }}>${open ? '▾' : '▸'}</button>`;
}

// The operation-number badge of a row ("3", "3-01"), from the labels the
// native side numbered the tree with; a row without one shows nothing.
export type OpIndexLabels = ReadonlyMap<string, string>;
export function treeOpBadge(labels: OpIndexLabels | null | undefined, key: string) {
  const label = labels?.get(key);
  return label === undefined
    ? nothing
    : html`<span class="op" aria-label=${msg(str`操作番号 ${label}`, { id: 'op-index.badge-aria' })}>${label}</span>`;
}

// While a row is dragged: the page dimmed (marked invalid off a target) and the ghost at the pointer.
export function treeDragGhost(drag: { active: boolean; to: unknown; x: number; y: number } | null | undefined, label: unknown) {
  return drag?.active
    ? html`<div class="drag-overlay ${drag.to ? '' : 'invalid'}"></div>
        <div class="ghost" style="left:${drag.x + 12}px;top:${drag.y + 12}px">${label}</div>`
    : nothing;
}

// The height of the tree's scrolling box, followed as it is resized.
export class ScrollerHeight implements ReactiveController {
  private observer: ResizeObserver | null = null;

  constructor(host: ReactiveControllerHost, private readonly scroller: () => HTMLElement | null, private readonly changed: (height: number) => void) {
    host.addController(this);
  }

  hostUpdated(): void {
    if (this.observer) return;
    const s = this.scroller();
    if (!s) return;
    this.observer = new ResizeObserver(() => this.changed(s.clientHeight));
    this.observer.observe(s);
  }

  hostDisconnected(): void {
    this.observer?.disconnect();
    this.observer = null;
  }
}

export const treeRowStyles = css`
  :host { display: flex; flex-direction: column; min-height: 0; font-size: calc(13px * var(--text-scale, 1)); color: var(--fg); }
  .scroll { flex: 1; overflow: auto; min-height: 24px; }
  .spacer { position: relative; }
  .row {
    position: absolute; left: 0; right: 0; display: flex; align-items: center; gap: 4px; padding-right: 8px; box-sizing: border-box;
    cursor: default; user-select: none; white-space: nowrap; border-left: 3px solid transparent;
  }
  .row:hover { background: var(--row-hover-bg, var(--bg-hover)); }
  .row.selected { border-left-color: var(--accent); background: var(--row-selected-bg, var(--bg-selected)); }
  .row.context { outline: 1px solid var(--accent); outline-offset: -1px; }
  .row.drop-before { box-shadow: inset 0 2px 0 var(--accent); }
  .row.drop-after { box-shadow: inset 0 -2px 0 var(--accent); }
  .chev { flex: none; width: 14px; border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; font-size: 10px; padding: 0; }
  .chev.hidden { visibility: hidden; }
  .op { flex: none; min-width: 14px; padding: 0 3px; border-radius: 7px; background: var(--accent); color: var(--fg-on-accent); font-size: 10px; line-height: 14px; text-align: center; }
  .drag-overlay { position: fixed; inset: 0; z-index: 900; cursor: grabbing; }
  .drag-overlay.invalid { cursor: not-allowed; }
  .ghost { position: fixed; z-index: 901; pointer-events: none; padding: 2px 8px; border-radius: 4px; background: var(--bg-elevated); border: 1px solid var(--border-strong); }
  ${unsafeCSS(HIT_MARK_CSS)}
`;
