// A context menu at a point: items with separators, disabled and checked
// states, colour swatches and submenus of any depth, one panel per open level.
// Hovering a branch opens it; the arrow keys move, open (→) and close (←)
// levels; Enter or Space chooses. A submenu opens beside its parent, on a
// side where it covers no outer level, and stays inside the window. It holds
// the keyboard while open (counted as a modal), closes on Escape (submenus
// first), on a click outside and after an action, and reports `menu-closed`
// every time it closes.
import { css, html, LitElement, nothing } from 'lit';
import { registerModal, unregisterModal } from '../core/modal';
import { emit } from '../core/events';
import { nextEnabled, placeRoot, placeSubmenu } from '../controls/menu-model';

export interface MenuItem {
  label: string;
  action?: () => void;
  disabled?: boolean;
  checked?: boolean;
  separatorBefore?: boolean;
  swatch?: string;
  submenu?: MenuItem[];
  testid?: string;
  // The menu stays open after the action; its owner shows the rebuilt items.
  // A branch that also has an action runs it and opens its submenu.
  keepOpen?: boolean;
  indent?: number;
  // The key that does the same, shown at the right.
  shortcut?: string;
}

const hasChildren = (item: MenuItem | undefined) => !!item?.submenu?.length;

export class OvContextMenu extends LitElement {
  static override properties = {
    items: { attribute: false },
    x: { type: Number },
    y: { type: Number },
    path: { state: true },
    active: { state: true },
    positions: { state: true },
  };
  declare items: MenuItem[] | null;
  declare x: number;
  declare y: number;
  // One open item index per level, and the active item of the deepest level.
  declare path: number[];
  declare active: number;
  declare positions: Array<{ x: number; y: number }>;
  private registered = false;

  constructor() {
    super();
    this.items = null;
    this.x = 0;
    this.y = 0;
    this.path = [];
    this.active = -1;
    this.positions = [];
  }

  get open(): boolean {
    return this.items !== null;
  }

  // The first open submenu's index, for owners that rebuild items in place.
  get openSub(): number | null {
    return this.path[0] ?? null;
  }

  show(items: MenuItem[], x: number, y: number): void {
    this.items = items;
    this.x = x;
    this.y = y;
    // Showing an open menu again rebuilds it in place, its open submenus kept
    // as far as the new items still have them.
    if (!this.registered) {
      this.path = [];
      this.active = -1;
      this.positions = [{ x, y }];
      this.registered = true;
      registerModal();
      window.addEventListener('keydown', this.onKey, true);
      window.addEventListener('mousedown', this.onOutside, true);
      void this.updateComplete.then(() => this.fitRoot());
    } else {
      const kept: number[] = [];
      let level = items;
      for (const i of this.path) {
        if (!hasChildren(level[i])) break;
        kept.push(i);
        level = level[i]!.submenu!;
      }
      this.path = kept;
    }
  }

  close(): void {
    if (!this.registered) return;
    this.registered = false;
    unregisterModal();
    window.removeEventListener('keydown', this.onKey, true);
    window.removeEventListener('mousedown', this.onOutside, true);
    this.items = null;
    this.path = [];
    this.active = -1;
    emit(this, 'menu-closed');
  }

  override disconnectedCallback(): void {
    this.close();
    super.disconnectedCallback();
  }

  private levelItems(level: number): MenuItem[] {
    let items = this.items ?? [];
    for (let l = 0; l < level; l++) items = items[this.path[l]!]?.submenu ?? [];
    return items;
  }

  private panel(level: number): HTMLElement | null {
    return this.renderRoot.querySelector(`.menu[data-level="${level}"]`);
  }

  private fitRoot(): void {
    const p = this.panel(0);
    if (!p || !this.open) return;
    const r = p.getBoundingClientRect();
    this.positions = [placeRoot(this.x, this.y, r.width, r.height, window.innerWidth, window.innerHeight), ...this.positions.slice(1)];
  }

  private openSubmenu(level: number, index: number, activateFirst: boolean): void {
    this.path = [...this.path.slice(0, level), index];
    this.active = activateFirst ? nextEnabled(this.levelItems(level + 1), -1, 1) : -1;
    void this.updateComplete.then(() => this.placeLevel(level + 1));
  }

  // A submenu beside the item that opened it, clear of the outer levels and inside the window.
  private placeLevel(level: number): void {
    const open: DOMRect[] = [];
    for (let l = 0; l < level; l++) {
      const r = this.panel(l)?.getBoundingClientRect();
      if (!r) return;
      open.push(r);
    }
    const item = this.panel(level - 1)?.querySelectorAll(':scope > .item')[this.path[level - 1]!]?.getBoundingClientRect();
    const sub = this.panel(level)?.getBoundingClientRect();
    if (!item || !sub) return;
    const at = placeSubmenu(open, item, sub.width, sub.height, window.innerWidth, window.innerHeight, 4);
    this.positions = [...this.positions.slice(0, level), { x: at.x, y: at.y }];
  }

  private hover(level: number, index: number): void {
    const item = this.levelItems(level)[index];
    if (!item) return;
    if (hasChildren(item) && !item.disabled) {
      if (this.path[level] !== index || this.path.length !== level + 1) this.openSubmenu(level, index, false);
      this.active = -1;
      return;
    }
    this.path = this.path.slice(0, level);
    this.active = index;
  }

  private run(level: number, index: number, byKeyboard: boolean): void {
    const item = this.levelItems(level)[index];
    if (!item || item.disabled) return;
    const branch = hasChildren(item);
    // A branch opens its submenu unless it can be chosen itself.
    if (branch && !item.action) {
      this.openSubmenu(level, index, byKeyboard);
      return;
    }
    if (item.keepOpen) {
      item.action?.();
      if (branch) this.openSubmenu(level, index, false);
      if (byKeyboard) this.active = index;
      return;
    }
    this.close();
    item.action?.();
  }

  private onOutside = (e: MouseEvent) => {
    if (!e.composedPath().includes(this)) this.close();
  };

  private onKey = (e: KeyboardEvent) => {
    if (!this.open || e.isComposing) return;
    const level = this.path.length;
    const items = this.levelItems(level);
    const handled = () => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    switch (e.key) {
      case 'Escape':
        handled();
        if (this.path.length === 0) this.close();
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
        return;
      case 'ArrowRight': {
        handled();
        const item = items[this.active];
        if (hasChildren(item) && !item!.disabled) this.openSubmenu(level, this.active, true);
        return;
      }
      case 'ArrowLeft':
        handled();
        if (this.path.length > 0) {
          const parent = this.path[this.path.length - 1]!;
          this.path = this.path.slice(0, -1);
          this.active = parent;
        }
        return;
      case 'Enter':
      case ' ':
        handled();
        this.run(level, this.active, true);
        return;
    }
  };

  private renderItem(item: MenuItem, level: number, index: number) {
    const onPath = this.path[level] === index;
    const isActive = (level === this.path.length && this.active === index) || onPath;
    const branch = hasChildren(item);
    return html`
      ${item.separatorBefore && index > 0 ? html`<div class="sep" role="separator"></div>` : nothing}
      <div class="item ${item.disabled ? 'disabled' : ''} ${isActive ? 'active' : ''} ${item.swatch ? 'swatch-item' : ''}" role="menuitem"
        aria-disabled=${item.disabled ? 'true' : 'false'} aria-checked=${item.checked ? 'true' : 'false'}
        aria-haspopup=${branch ? 'menu' : nothing} aria-expanded=${branch ? String(onPath) : nothing}
        data-testid=${item.testid ?? nothing} title=${item.swatch ? item.label : nothing}
        @mouseenter=${() => this.hover(level, index)}
        @click=${(e: Event) => { e.stopPropagation(); this.run(level, index, false); }}>
        <span class="check">${item.checked ? '✓' : ''}</span>
        ${item.swatch ? html`<span class="swatch" style="background:${item.swatch}"></span>` : nothing}
        <span class="label" style=${item.indent ? `padding-left:${item.indent * 12}px` : ''}>${item.label}</span>
        ${item.shortcut && !branch ? html`<span class="shortcut">${item.shortcut}</span>` : nothing}
        ${branch ? html`<span class="more">▸</span>` : nothing}
      </div>`;
  }

  override render() {
    if (!this.items) return nothing;
    const levels = [0, ...this.path.map((_, i) => i + 1)];
    return levels.map((level) => {
      const at = this.positions[level] ?? (level === 0 ? { x: this.x, y: this.y } : { x: -9999, y: -9999 });
      return html`<div class="menu ${level > 0 ? 'sub' : ''}" role="menu" data-level=${level}
        style="left:${at.x}px;top:${at.y}px" @contextmenu=${(e: Event) => e.preventDefault()}>
        ${this.levelItems(level).map((item, i) => this.renderItem(item, level, i))}</div>`;
    });
  }

  static override styles = css`
    .menu {
      position: fixed; z-index: 1000; min-width: 180px; max-height: calc(100vh - 8px); overflow: auto; box-sizing: border-box;
      padding: 4px 0; border-radius: 6px;
      background: var(--menu-bg, var(--bg-elevated)); border: 1px solid var(--border-strong); box-shadow: var(--shadow);
      font-size: calc(13px * var(--text-scale, 1)); color: var(--fg);
    }
    .item { position: relative; display: flex; align-items: center; gap: 6px; padding: 4px 12px 4px 4px; cursor: default; white-space: nowrap; }
    .item.active:not(.disabled), .item:hover:not(.disabled) { background: var(--menu-item-hover-bg, var(--bg-hover)); }
    .item.disabled { color: var(--fg-muted); opacity: 0.6; }
    .check { width: 14px; text-align: center; color: var(--accent); }
    .label { flex: 1; }
    .swatch { width: 12px; height: 12px; border-radius: 3px; border: 1px solid var(--border-strong); }
    .more { color: var(--fg-muted); }
    .shortcut { color: var(--fg-muted); margin-left: 16px; font-size: 0.9em; }
    .sep { height: 1px; margin: 4px 0; background: var(--border); }
  `;
}
customElements.define('ov-context-menu', OvContextMenu);
