// The popup menu every owner fills with item records: submenus, radio items,
// keyboard navigation, and closing on a press outside it. A long level is
// drawn as a window over its items that follows the panel's scrolling.
import { LitElement, css, html, nothing } from 'lit';
import { emit } from '../core/events';
import { isMarkColor } from '../core/colors';
import { colorMarkStyle } from './mark-styles';
import { registerModal, unregisterModal } from '../core/modal';
import { nextEnabled, placeRoot, placeSubmenu, type MenuItem } from './menu-model';
import { WINDOWED_FROM, panelGeometry, scrollToShowItem, shownItems, type PanelGeometry } from './menu-window';

export type { MenuItem } from './menu-model';

// A tag path on a badge: the ancestors muted, the tag itself plain.
function badgeLabel(label: string) {
  const cut = label.lastIndexOf(' / ');
  return cut < 0 ? label : html`<span class="ancestors">${label.slice(0, cut + 3)}</span>${label.slice(cut + 3)}`;
}

const hasIcon = (i: MenuItem) => i.icon !== undefined || i.colorMark !== undefined;
const hasCheck = (i: MenuItem) => i.checked !== undefined;

export class OvMenu extends LitElement {
  static override properties = {
    open: { type: Boolean, reflect: true },
    items: { attribute: false },
    escapeClosesAll: { type: Boolean },
    path: { state: true },
    active: { state: true },
    positions: { state: true },
  };
  declare open: boolean;
  declare items: MenuItem[];
  declare escapeClosesAll: boolean;
  // One open item index per level, and the active item of the deepest level.
  declare path: number[];
  declare active: number;
  declare positions: Array<{ x: number; y: number }>;
  private cause: EventTarget[] | null = null;
  private modal = false;
  // A long level's scroll position and the width it took when first drawn,
  // by the open path above it, so items given again in place keep both.
  private windows = new Map<string, { scrollTop: number; width?: number }>();
  private geometries = new WeakMap<MenuItem[], PanelGeometry>();
  // Whether a long level's items have icons or checks, looked for once per
  // level rather than over every item at each draw of the rows in view.
  private columns = new WeakMap<MenuItem[], { icons: boolean; checks: boolean }>();
  // Measured from drawn items; until then the looks' own sizes.
  private rowHeight = 25;
  private separatorHeight = 9;

  constructor() {
    super();
    this.open = false;
    this.items = [];
    this.escapeClosesAll = false;
    this.path = [];
    this.active = -1;
    this.positions = [];
  }

  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('keydown', this.onKey, true);
    window.addEventListener('pointerdown', this.onOutside, true);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.onKey, true);
    window.removeEventListener('pointerdown', this.onOutside, true);
    this.setModal(false);
    super.disconnectedCallback();
  }

  private setModal(on: boolean): void {
    if (on === this.modal) return;
    this.modal = on;
    if (on) registerModal();
    else unregisterModal();
  }

  openAt(x: number, y: number, items?: MenuItem[]): void {
    if (items) this.items = items;
    this.path = [];
    this.active = -1;
    this.positions = [{ x, y }];
    this.windows.clear();
    this.open = true;
    this.setModal(true);
    void this.updateComplete.then(() => this.fitRoot());
  }

  // New items for an open menu; its open submenus stay as far as the new items still have them.
  refresh(items: MenuItem[]): void {
    if (!this.open) return;
    const kept: number[] = [];
    let level = items;
    for (const i of this.path) {
      const branch = level[i];
      if (!branch?.children?.length) break;
      kept.push(i);
      level = branch.children;
    }
    this.items = items;
    if (kept.length !== this.path.length) {
      this.path = kept;
      this.active = -1;
    }
  }

  close(cause?: EventTarget[]): void {
    if (!this.open) return;
    this.cause = cause ?? null;
    this.path = [];
    this.active = -1;
    this.windows.clear();
    this.open = false;
    this.setModal(false);
    emit(this, 'menu-closed');
  }

  // True when `el` took part in the press that closed the menu (then forgotten).
  closedBy(el: EventTarget): boolean {
    const hit = this.cause?.includes(el) ?? false;
    this.cause = null;
    return hit;
  }

  private levelItems(level: number): MenuItem[] {
    let items = this.items;
    for (let l = 0; l < level; l++) items = items[this.path[l]!]?.children ?? [];
    return items;
  }

  private get depth(): number {
    return this.path.length;
  }

  private panel(level: number): HTMLElement | null {
    return this.renderRoot.querySelector(`.panel[data-level="${level}"]`);
  }

  // The rectangles of the panels from the first to `last`, null while one is missing.
  private openRects(last: number): DOMRect[] | null {
    const rects: DOMRect[] = [];
    for (let l = 0; l <= last; l++) {
      const r = this.panel(l)?.getBoundingClientRect();
      if (!r) return null;
      rects.push(r);
    }
    return rects;
  }

  private fitRoot(): void {
    const p = this.panel(0);
    if (!p) return;
    const r = p.getBoundingClientRect();
    const at = placeRoot(this.positions[0]!.x, this.positions[0]!.y, r.width, r.height, window.innerWidth, window.innerHeight);
    this.positions = [at, ...this.positions.slice(1)];
  }

  private windowKey(level: number): string {
    return this.path.slice(0, level).join('/');
  }

  private geometry(items: MenuItem[]): PanelGeometry {
    const known = this.geometries.get(items);
    if (known && known.rowHeight === this.rowHeight && known.separatorHeight === this.separatorHeight) return known;
    const g = panelGeometry(items, this.rowHeight, this.separatorHeight);
    this.geometries.set(items, g);
    return g;
  }

  // The room a long panel's items have: the window's height less the panel's border and padding.
  private panelRoom(g: PanelGeometry): number {
    return Math.min(g.tops[g.tops.length - 1]!, window.innerHeight - 8 - 10);
  }

  private onPanelScroll(level: number, e: Event): void {
    const w = this.windows.get(this.windowKey(level));
    const top = (e.currentTarget as HTMLElement).scrollTop;
    if (!w || w.scrollTop === top) return;
    w.scrollTop = top;
    this.requestUpdate();
  }

  // A long level scrolled so that its item `index` is in view.
  private revealItem(level: number, index: number): void {
    const items = this.levelItems(level);
    const w = this.windows.get(this.windowKey(level));
    if (items.length < WINDOWED_FROM || !w || index < 0) return;
    const g = this.geometry(items);
    const top = scrollToShowItem(g, index, w.scrollTop, this.panelRoom(g));
    if (top === w.scrollTop) return;
    w.scrollTop = top;
    this.requestUpdate();
  }

  protected override updated(): void {
    if (!this.open) return;
    for (const panel of this.renderRoot.querySelectorAll<HTMLElement>('.panel.windowed')) {
      const level = Number(panel.dataset.level);
      const w = this.windows.get(this.windowKey(level));
      if (!w) continue;
      // The same box serves the level whose items change: it shows their place, not the last one's.
      if (Math.abs(panel.scrollTop - w.scrollTop) >= 1) panel.scrollTop = w.scrollTop;
      if (w.width === undefined) w.width = Math.ceil(panel.getBoundingClientRect().width);
      const item = panel.querySelector<HTMLElement>(':scope > .item');
      const sep = panel.querySelector<HTMLElement>(':scope > .sep');
      const h = item?.getBoundingClientRect().height ?? 0;
      const sh = sep ? sep.getBoundingClientRect().height + 8 : this.separatorHeight;
      if ((h > 0 && Math.abs(h - this.rowHeight) > 0.25) || Math.abs(sh - this.separatorHeight) > 0.25) {
        if (h > 0) this.rowHeight = h;
        this.separatorHeight = sh;
        this.requestUpdate();
      }
    }
  }

  private openSubmenu(level: number, index: number, activateFirst: boolean): void {
    this.path = [...this.path.slice(0, level), index];
    this.windows.delete(this.windowKey(level + 1));
    this.active = activateFirst ? nextEnabled(this.levelItems(level + 1), -1, 1) : -1;
    void this.updateComplete.then(() => {
      const open = this.openRects(level);
      const item = this.panel(level)?.querySelector(`:scope > .item[data-index="${index}"]`)?.getBoundingClientRect();
      const sub = this.panel(level + 1)?.getBoundingClientRect();
      if (!open || !item || !sub) return;
      // Lifted by the panel's top padding, so that the submenu's first row lines up with its item.
      const at = placeSubmenu(open, item, sub.width, sub.height, window.innerWidth, window.innerHeight, 4);
      this.positions = [...this.positions.slice(0, level + 1), at];
    });
  }

  private hover(level: number, index: number): void {
    const item = this.levelItems(level)[index];
    if (!item) return;
    if (item.children?.length && !item.disabled) {
      if (this.path[level] !== index || this.depth !== level + 1) this.openSubmenu(level, index, false);
      this.active = -1;
      return;
    }
    this.path = this.path.slice(0, level);
    this.active = index;
  }

  private activate(level: number, index: number, byKeyboard: boolean): void {
    const item = this.levelItems(level)[index];
    if (!item || item.disabled) return;
    const branch = !!item.children?.length;
    if (branch && !item.keepOpen && !item.selectableBranch) {
      this.openSubmenu(level, index, byKeyboard);
      return;
    }
    emit(this, 'menu-select', { id: item.id });
    if (!item.keepOpen) {
      this.close();
      item.action?.();
      return;
    }
    item.action?.();
    if (branch) this.openSubmenu(level, index, false);
    if (byKeyboard) this.active = index;
  }

  private onOutside = (e: PointerEvent) => {
    if (!this.open) return;
    const path = e.composedPath();
    if (!path.includes(this)) this.close(path);
  };

  private onKey = (e: KeyboardEvent) => {
    if (!this.open || e.isComposing) return;
    // Keys act on the deepest open panel.
    const level = this.depth;
    const items = this.levelItems(level);
    const handled = () => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    switch (e.key) {
      case 'Escape':
        handled();
        if (this.escapeClosesAll || this.depth === 0) this.close();
        else {
          const first = this.path[0]!;
          this.path = [];
          this.active = first;
        }
        return;
      case 'ArrowDown':
      case 'ArrowUp':
        handled();
        this.active = nextEnabled(items, this.active, e.key === 'ArrowDown' ? 1 : -1);
        this.revealItem(level, this.active);
        return;
      case 'ArrowRight': {
        const item = items[this.active];
        if (item?.children?.length && !item.disabled) {
          handled();
          this.openSubmenu(level, this.active, true);
        }
        return;
      }
      case 'ArrowLeft':
        if (this.depth > 0) {
          handled();
          const parent = this.path[this.depth - 1]!;
          this.path = this.path.slice(0, -1);
          this.active = parent;
          this.revealItem(this.depth, parent);
        }
        return;
      case 'Enter':
      case ' ':
        handled();
        this.activate(level, this.active, true);
        return;
    }
  };

  private renderItem(item: MenuItem, level: number, index: number, withIcons: boolean, withChecks: boolean) {
    const onPath = this.path[level] === index;
    const isActive = (level === this.depth && this.active === index) || onPath;
    const stars = item.starFill ?? 0;
    const branch = !!item.children?.length;
    const indent = item.indent ? `padding-left:${item.indent * 12}px;` : '';
    // A disabled item is still hovered (it closes the deeper panels) and never chosen.
    return html`${item.separatorBefore && index > 0 ? html`<div class="sep" role="separator"></div>` : nothing}
      <button class="item ${isActive ? 'active' : ''} ${item.danger ? 'danger' : ''} ${item.disabled ? 'disabled' : ''}" tabindex="-1"
        role=${item.checked === undefined ? 'menuitem' : 'menuitemradio'}
        aria-checked=${item.checked === undefined ? nothing : String(item.checked)} aria-disabled=${item.disabled ? 'true' : 'false'}
        aria-haspopup=${branch ? 'menu' : nothing} aria-expanded=${branch ? String(onPath) : nothing}
        aria-label=${item.content === undefined ? nothing : item.label}
        data-id=${item.id} data-index=${index} data-testid=${item.testid ?? nothing} @mousedown=${(e: MouseEvent) => e.preventDefault()}
        @pointerenter=${() => this.hover(level, index)} @click=${(e: Event) => { e.stopPropagation(); this.activate(level, index, false); }}>
        ${withChecks ? html`<span class="check">${item.checked ? '✓' : ''}</span>` : nothing}
        ${withIcons ? html`<span class="icon">${item.icon ?? ''}${isMarkColor(item.colorMark) ? html`<span class="mark" style="background:${item.colorMark}"></span>` : nothing}</span>` : nothing}
        ${item.swatch ? html`<span class="swatch" style="background:${item.swatch}" title=${item.title ?? item.label}></span>` : nothing}
        <span class="label ${item.badge ? 'badge' : ''}" style=${`${indent}${item.badge?.color ? `--badge:${item.badge.color}` : ''}`}>${item.content !== undefined ? item.content : stars > 0
          ? html`<span class="star">${item.label.slice(0, stars)}</span>${item.label.slice(stars)}`
          : item.badge ? badgeLabel(item.label) : item.label}</span>
        ${item.children?.length ? html`<span class="arrow">›</span>` : item.shortcut ? html`<span class="shortcut">${item.shortcut}</span>` : nothing}
      </button>`;
  }

  private columnsOf(items: MenuItem[]): { icons: boolean; checks: boolean } {
    let known = this.columns.get(items);
    if (!known) this.columns.set(items, (known = { icons: items.some(hasIcon), checks: items.some(hasCheck) }));
    return known;
  }

  // A long level: the items in and near view, with room above and below standing for the rest.
  private renderWindowed(items: MenuItem[], level: number, at: { x: number; y: number }, withIcons: boolean, withChecks: boolean) {
    const key = this.windowKey(level);
    let w = this.windows.get(key);
    if (!w) this.windows.set(key, (w = { scrollTop: 0 }));
    const g = this.geometry(items);
    const { start, end } = shownItems(g, w.scrollTop, this.panelRoom(g));
    const total = g.tops[items.length]!;
    const width = w.width === undefined ? '' : `width:${w.width}px;`;
    return html`<div class="panel menu windowed ${level > 0 ? 'sub' : ''}" role="menu" data-level=${level}
        style="left:${at.x}px;top:${at.y}px;${width}" @scroll=${(e: Event) => this.onPanelScroll(level, e)}
        @contextmenu=${(e: Event) => e.preventDefault()}>
        <div class="room" style="height:${g.tops[start]}px"></div>
        ${items.slice(start, end).map((item, k) => this.renderItem(item, level, start + k, withIcons, withChecks))}
        <div class="room" style="height:${total - g.tops[end]!}px"></div>
      </div>`;
  }

  override render() {
    if (!this.open) return nothing;
    const levels = [0, ...this.path.map((_, i) => i + 1)];
    return levels.map((level) => {
      const items = this.levelItems(level);
      const at = this.positions[level] ?? { x: -9999, y: -9999 };
      if (items.length >= WINDOWED_FROM) {
        const { icons, checks } = this.columnsOf(items);
        return this.renderWindowed(items, level, at, icons, checks);
      }
      const withIcons = items.some(hasIcon);
      const withChecks = items.some(hasCheck);
      return html`<div class="panel menu ${level > 0 ? 'sub' : ''}" role="menu" data-level=${level} style="left:${at.x}px;top:${at.y}px"
        @contextmenu=${(e: Event) => e.preventDefault()}>
        ${items.map((item, index) => this.renderItem(item, level, index, withIcons, withChecks))}
      </div>`;
    });
  }

  static override styles = [colorMarkStyle, css`
    .panel {
      /* As wide as its items wherever it stands: placing it never changes its size. */
      position: fixed; z-index: var(--menu-z, 10001); min-width: 160px; width: max-content; max-width: calc(100vw - 8px);
      max-height: calc(100vh - 8px); overflow: auto; box-sizing: border-box;
      background: var(--menu-bg); color: var(--fg-primary); border: 1px solid var(--border-strong); border-radius: var(--radius-md);
      box-shadow: 0 6px 24px var(--shadow-modal-soft); padding: 4px 0; font-size: 0.857rem;
    }
    .item {
      display: flex; align-items: center; gap: 6px; width: 100%; padding: 4px 10px; border: none; background: none;
      color: inherit; font: inherit; text-align: left; cursor: pointer;
    }
    .item.active { background: var(--menu-item-hover-bg); }
    .item.disabled { opacity: 0.45; cursor: default; }
    .item.active.disabled { background: none; }
    .item.danger { color: var(--fg-error); }
    .check { width: 12px; }
    .icon { position: relative; width: 16px; }
    .swatch { width: 14px; height: 14px; border-radius: 3px; flex: none; }
    .label { flex: 1; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
    .label.badge { flex: none; padding: 0 6px; border-radius: var(--radius-pill); border: 1px solid var(--badge, var(--border-strong)); }
    .star { color: var(--star-fill); }
    .ancestors { color: var(--fg-muted); }
    .shortcut, .arrow { color: var(--fg-muted); margin-left: 12px; }
    .sep { height: 1px; background: var(--border-strong); margin: 4px 0; }
    .windowed { min-width: 200px; }
    .windowed .item { flex: none; }
    .room { flex: none; }
  `];
}
customElements.define('ov-menu', OvMenu);
