// A row of tabs that may wrap, with an actions slot, and drag-to-reorder
// within a tab's group when `reorderable`.
import { LitElement, css, html, nothing } from 'lit';
import { emit } from '../core/events';
import { beginDrag, endDrag } from './drag-payload';
import { insertionIndex, reorderTarget, withinTabs, type TabBox } from './tab-reorder';
import type { OvTab } from './ov-tab';
import './ov-tab';

const DRAG_START_PX = 4;

interface Drag {
  tab: OvTab;
  group: string | null;
  tabs: OvTab[];
  from: number;
  x0: number;
  y0: number;
  active: boolean;
  drop: number | null;
}

export class OvTabBar extends LitElement {
  static override properties = {
    accentColor: { attribute: 'accent-color' },
    reorderable: { type: Boolean },
    indicator: { state: true },
    ghost: { state: true },
  };
  declare accentColor: string;
  declare reorderable: boolean;
  declare indicator: { x: number; y: number; h: number } | null;
  declare ghost: { x: number; y: number; label: string } | null;
  private drag: Drag | null = null;
  private swallowClick = false;

  constructor() {
    super();
    this.accentColor = 'var(--accent)';
    this.reorderable = false;
    this.indicator = null;
    this.ghost = null;
  }

  override updated(): void {
    this.style.setProperty('--tab-accent', this.accentColor);
  }

  override disconnectedCallback(): void {
    this.finish(false);
    super.disconnectedCallback();
  }

  private tabs(): OvTab[] {
    const slot = this.renderRoot.querySelector<HTMLSlotElement>('slot:not([name])');
    return (slot?.assignedElements() ?? []).filter((e): e is OvTab => e.tagName === 'OV-TAB');
  }

  private boxes(tabs: OvTab[]): TabBox[] {
    return tabs.map((t) => t.getBoundingClientRect());
  }

  private onDown = (e: PointerEvent) => {
    if (!this.reorderable || e.button !== 0) return;
    const path = e.composedPath();
    if (path.some((n) => n instanceof HTMLElement && n.classList.contains('close'))) return;
    const tab = path.find((n): n is OvTab => n instanceof HTMLElement && n.tagName === 'OV-TAB');
    if (!tab || tab.hasAttribute('no-reorder')) return;
    const group = tab.getAttribute('data-group');
    const tabs = this.tabs().filter((t) => !t.hasAttribute('no-reorder') && t.getAttribute('data-group') === group);
    this.drag = { tab, group, tabs, from: tabs.indexOf(tab), x0: e.clientX, y0: e.clientY, active: false, drop: null };
    window.addEventListener('pointermove', this.onMove);
    window.addEventListener('pointerup', this.onUp);
    window.addEventListener('pointercancel', this.onUp);
    window.addEventListener('blur', this.onUp);
  };

  private onMove = (e: PointerEvent) => {
    const d = this.drag;
    if (!d) return;
    if (!d.active) {
      if (Math.hypot(e.clientX - d.x0, e.clientY - d.y0) < DRAG_START_PX) return;
      d.active = true;
      beginDrag('collectionTab', this);
      d.tab.style.opacity = '0.4';
      this.toggleAttribute('dragging', true);
    }
    this.ghost = { x: e.clientX + 12, y: e.clientY - 10, label: (d.tab.textContent ?? '').trim() };
    const boxes = this.boxes(d.tabs);
    const over = e.composedPath().find((n): n is OvTab => n instanceof HTMLElement && n.tagName === 'OV-TAB');
    const allowed = d.group === null || (over ? over.getAttribute('data-group') === d.group : withinTabs(boxes, e.clientX, e.clientY));
    if (!allowed) {
      d.drop = null;
      this.indicator = null;
      return;
    }
    d.drop = insertionIndex(boxes, e.clientX, e.clientY);
    const host = this.getBoundingClientRect();
    const at = boxes[d.drop] ?? boxes[boxes.length - 1]!;
    const x = d.drop < boxes.length ? at.left : at.right;
    this.indicator = { x: x - host.left, y: at.top - host.top, h: at.bottom - at.top };
  };

  private onUp = () => this.finish(true);

  private finish(deliver: boolean): void {
    const d = this.drag;
    if (!d) return;
    this.drag = null;
    window.removeEventListener('pointermove', this.onMove);
    window.removeEventListener('pointerup', this.onUp);
    window.removeEventListener('pointercancel', this.onUp);
    window.removeEventListener('blur', this.onUp);
    this.indicator = null;
    this.ghost = null;
    if (!d.active) return;
    endDrag('collectionTab', this);
    d.tab.style.opacity = '';
    this.toggleAttribute('dragging', false);
    this.swallowClick = true;
    if (!deliver || d.drop === null || d.from < 0) return;
    const to = reorderTarget(d.from, d.drop);
    if (to !== null) emit(this, 'tab-reorder', { from: d.from, to, group: d.group });
  }

  // The click that ends a drag must not also activate the tab under the pointer.
  private onClickCapture = (e: Event) => {
    if (!this.swallowClick) return;
    this.swallowClick = false;
    e.stopPropagation();
    e.preventDefault();
  };

  override render() {
    return html`<div class="row" @pointerdown=${this.onDown} @click=${{ handleEvent: this.onClickCapture, capture: true }}>
        <div class="tabs" role="tablist"><slot></slot></div>
        <div class="actions"><slot name="actions"></slot></div>
      </div>
      ${this.indicator ? html`<div class="indicator" style="left:${this.indicator.x - 1}px;top:${this.indicator.y}px;height:${this.indicator.h}px"></div>` : nothing}
      ${this.ghost ? html`<div class="ghost" style="left:${this.ghost.x}px;top:${this.ghost.y}px">${this.ghost.label}</div>` : nothing}`;
  }

  static override styles = css`
    :host { display: block; position: relative; background: var(--bg-tabbar); border-bottom: 1px solid var(--border); }
    :host([dragging]) { cursor: grabbing; }
    .row { display: flex; align-items: flex-end; }
    .tabs { flex: 1; display: flex; flex-wrap: wrap; min-width: 0; }
    .actions { display: flex; gap: 4px; padding: 0 6px; align-self: center; }
    .indicator { position: absolute; width: 2px; background: var(--accent); pointer-events: none; }
    .ghost {
      position: fixed; z-index: 3000; pointer-events: none; padding: 2px 8px; border-radius: var(--radius-md);
      background: var(--bg-elevated); color: var(--fg-primary); box-shadow: 0 4px 12px var(--shadow-modal-soft); font-size: 12px;
    }
  `;
}
customElements.define('ov-tab-bar', OvTabBar);
