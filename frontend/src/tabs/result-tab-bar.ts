// A pane's row of tabs: click activates, the close button, a middle click or
// the context menu's "Close" closes. It only reports; the owner acts.
import { css, html, LitElement, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import '../menus/ov-context-menu';
import { syncAnimation } from '../core/sync-animation';
import type { OvContextMenu } from '../menus/ov-context-menu';

export interface TabSpec {
  id: string;
  label: string;
  kind: 'search' | 'pin' | 'collection' | 'smart' | 'system' | 'folder';
  closable: boolean;
  busy: boolean;
  preview?: boolean;
}

export class ResultTabBar extends LitElement {
  static override properties = { tabs: { attribute: false }, activeId: { attribute: false } };
  declare tabs: TabSpec[];
  declare activeId: string | null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.tabs = [];
    this.activeId = null;
  }

  private menu(e: MouseEvent, id: string): void {
    e.preventDefault();
    this.renderRoot.querySelector<OvContextMenu>('ov-context-menu')?.show(
      [{ label: msg('閉じる', { id: 'app-shell.tab-menu.close' }), action: () => emit(this, 'tab-close', { id }) }], e.clientX, e.clientY);
  }

  override render() {
    return html`<div class="bar" role="tablist">
      ${this.tabs.map((t) => html`<div class="tab ${t.id === this.activeId ? 'active' : ''} ${t.kind} ${t.preview ? 'preview' : ''}"
          role="tab" aria-selected=${t.id === this.activeId} data-id=${t.id} title=${t.label}
          @click=${() => emit(this, 'tab-activate', { id: t.id })}
          @auxclick=${(e: MouseEvent) => e.button === 1 && t.closable && emit(this, 'tab-close', { id: t.id })}
          @contextmenu=${(e: MouseEvent) => this.menu(e, t.id)}>
        <span class="glyph ${t.busy ? 'busy' : ''}" ${syncAnimation(t.busy ? 'spinner' : null)} aria-label=${t.busy ? msg('検索中', { id: 'app-shell.searching' }) : nothing}>${t.kind === 'search' ? '⌕' : t.kind === 'pin' ? '⚲' : '▤'}</span>
        <span class="label">${t.label}</span>
        ${t.closable
          ? html`<button class="close" tabindex="-1" aria-label=${msg('閉じる', { id: 'app-shell.tab-menu.close' })}
              @click=${(e: Event) => { e.stopPropagation(); emit(this, 'tab-close', { id: t.id }); }}>×</button>`
          : nothing}
      </div>`)}
    </div>
    <ov-context-menu></ov-context-menu>`;
  }

  static override styles = css`
    :host { display: block; background: var(--bg-tabbar, var(--bg-chrome)); border-bottom: 1px solid var(--border); }
    .bar { display: flex; overflow-x: auto; scrollbar-width: thin; }
    .tab {
      display: flex; align-items: center; gap: 5px; max-width: 220px; height: 28px; padding: 0 6px 0 10px; cursor: default;
      border-right: 1px solid var(--border); color: var(--fg-muted); font-size: calc(12px * var(--text-scale, 1)); white-space: nowrap;
      border-top: 2px solid transparent;
    }
    .tab:hover { background: var(--bg-hover); }
    .tab.active { color: var(--fg); background: var(--bg); border-top-color: var(--accent); }
    .tab.preview .label { font-style: italic; }
    .label { overflow: hidden; text-overflow: ellipsis; }
    .glyph { color: var(--color-blue-300, var(--accent)); }
    .pin .glyph { color: var(--color-blue-500, var(--accent)); }
    .glyph.busy { display: inline-block; }
    .close { border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; padding: 0 2px; border-radius: 3px; }
    .close:hover { background: var(--bg-input); color: var(--fg); }
  `;
}
customElements.define('result-tab-bar', ResultTabBar);
