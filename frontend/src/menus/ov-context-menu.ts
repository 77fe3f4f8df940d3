// A context menu at a point: items with separators, disabled and checked
// states, colour swatches and one level of submenus. It holds the keyboard
// while open (counted as a modal), closes on Escape, on a click outside and
// after an action, and reports `menu-closed` every time it closes.
import { css, html, LitElement, nothing, type TemplateResult } from 'lit';
import { registerModal, unregisterModal } from '../core/modal';
import { emit } from '../core/events';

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
  keepOpen?: boolean;
  indent?: number;
  // The key that does the same, shown at the right.
  shortcut?: string;
}

export class OvContextMenu extends LitElement {
  static override properties = {
    items: { attribute: false },
    x: { type: Number },
    y: { type: Number },
    openSub: { state: true },
  };
  declare items: MenuItem[] | null;
  declare x: number;
  declare y: number;
  declare openSub: number | null;
  private registered = false;

  constructor() {
    super();
    this.items = null;
    this.x = 0;
    this.y = 0;
    this.openSub = null;
  }

  get open(): boolean {
    return this.items !== null;
  }

  show(items: MenuItem[], x: number, y: number): void {
    this.items = items;
    this.x = x;
    this.y = y;
    // Showing an open menu again rebuilds it in place, its open submenu kept.
    if (!this.registered) {
      this.openSub = null;
      this.registered = true;
      registerModal();
      window.addEventListener('keydown', this.onKey, true);
      window.addEventListener('mousedown', this.onOutside, true);
    }
  }

  close(): void {
    if (!this.registered) return;
    this.registered = false;
    unregisterModal();
    window.removeEventListener('keydown', this.onKey, true);
    window.removeEventListener('mousedown', this.onOutside, true);
    this.items = null;
    emit(this, 'menu-closed');
  }

  override disconnectedCallback(): void {
    this.close();
    super.disconnectedCallback();
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.close();
  };

  private onOutside = (e: MouseEvent) => {
    if (!e.composedPath().includes(this)) this.close();
  };

  private run(item: MenuItem, index: number): void {
    if (item.disabled) return;
    // A branch opens its submenu unless it can be chosen itself.
    if (item.submenu && !item.action) {
      this.openSub = this.openSub === index ? null : index;
      return;
    }
    if (item.keepOpen) {
      item.action?.();
      return;
    }
    this.close();
    item.action?.();
  }

  // Keeps the menu inside the window once its size is known.
  override updated(): void {
    const panel = this.renderRoot.querySelector<HTMLElement>('.menu');
    if (!panel) return;
    const r = panel.getBoundingClientRect();
    const left = Math.max(0, Math.min(this.x, window.innerWidth - r.width - 4));
    const top = Math.max(0, Math.min(this.y, window.innerHeight - r.height - 4));
    panel.style.left = `${left}px`;
    panel.style.top = `${top}px`;
    // An open submenu moves up as far as it needs to stay inside the window.
    const sub = panel.querySelector<HTMLElement>('.menu.sub');
    if (sub) {
      sub.style.top = '';
      const over = sub.getBoundingClientRect().bottom - (window.innerHeight - 4);
      if (over > 0) sub.style.top = `${-4 - over}px`;
    }
  }

  private renderItems(items: MenuItem[], sub: boolean): TemplateResult[] {
    return items.map((item, i) => html`
      ${item.separatorBefore && i > 0 ? html`<div class="sep" role="separator"></div>` : nothing}
      <div class="item ${item.disabled ? 'disabled' : ''} ${item.swatch ? 'swatch-item' : ''}" role="menuitem"
        aria-disabled=${item.disabled ? 'true' : 'false'} aria-checked=${item.checked ? 'true' : 'false'}
        data-testid=${item.testid ?? nothing} title=${item.swatch ? item.label : nothing}
        @mouseenter=${() => !sub && item.submenu && (this.openSub = i)}
        @click=${(e: Event) => { e.stopPropagation(); this.run(item, i); }}>
        <span class="check">${item.checked ? '✓' : ''}</span>
        ${item.swatch ? html`<span class="swatch" style="background:${item.swatch}"></span>` : nothing}
        <span class="label" style=${item.indent ? `padding-left:${item.indent * 12}px` : ''}>${item.label}</span>
        ${item.shortcut ? html`<span class="shortcut">${item.shortcut}</span>` : nothing}
        ${item.submenu ? html`<span class="more">▸</span>` : nothing}
        ${item.submenu && this.openSub === i ? html`<div class="menu sub" role="menu">${this.renderItems(item.submenu, true)}</div>` : nothing}
      </div>`);
  }

  override render() {
    if (!this.items) return nothing;
    return html`<div class="menu" role="menu" style="left:${this.x}px;top:${this.y}px" @contextmenu=${(e: Event) => e.preventDefault()}>
      ${this.renderItems(this.items, false)}</div>`;
  }

  static override styles = css`
    .menu {
      position: fixed; z-index: 1000; min-width: 180px; padding: 4px 0; border-radius: 6px;
      background: var(--menu-bg, var(--bg-elevated)); border: 1px solid var(--border-strong); box-shadow: var(--shadow);
      font-size: calc(13px * var(--text-scale, 1)); color: var(--fg);
    }
    .menu.sub { position: absolute; left: 100%; top: -4px; max-height: 60vh; overflow: auto; }
    .item { position: relative; display: flex; align-items: center; gap: 6px; padding: 4px 12px 4px 4px; cursor: default; white-space: nowrap; }
    .item:hover:not(.disabled) { background: var(--menu-item-hover-bg, var(--bg-hover)); }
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
