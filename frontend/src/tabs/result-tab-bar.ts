// The one row of tabs of both panes: the search tab and the pins, then the
// collection tabs. Click activates; the close button, a middle click or the
// context menu's "Close" closes; pins and user collections reorder by drag
// within their own group. It only reports; the owners act.
import { css, html, LitElement, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import '../controls/ov-tab-bar';
import '../menus/ov-context-menu';
import { syncAnimation } from '../core/sync-animation';
import type { OvContextMenu } from '../menus/ov-context-menu';
import { collectionIcon, folderIcon, lockIcon, smartIcon } from '../trees/tree-icons';

export interface TabSpec {
  id: string;
  label: string;
  kind: 'search' | 'pin' | 'collection' | 'smart' | 'system' | 'folder';
  closable: boolean;
  busy: boolean;
  preview?: boolean;
  // Drag group of a tab that may be reordered (pins, user collections).
  group?: 'pin' | 'collection';
  // The collection's or folder's colour mark.
  color?: string | null;
  locked?: boolean;
  // Which system list a system tab shows.
  system?: 'check' | 'history' | 'scratch';
}

// A search's spinner turns once the search has run this long.
const SPINNER_STILL_MS = 120;

const SYSTEM_GLYPH = { check: ['✓', '--check-color'], history: ['⟲', '--collection-accent'], scratch: ['✎', '--scratch-color'] } as const;

export class ResultTabBar extends LitElement {
  static override properties = {
    tabs: { attribute: false }, activeId: { attribute: false }, accentColor: { attribute: false }, closeShortcut: { attribute: false },
    dimmed: { type: Boolean, reflect: true },
  };
  declare tabs: TabSpec[];
  declare activeId: string | null;
  // The active tab's underline colour.
  declare accentColor: string;
  // The key that closes the active tab, shown beside the menu's "Close".
  declare closeShortcut: string | undefined;
  // The bar of the pane not in use (of two): its icons are dimmed.
  declare dimmed: boolean;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.tabs = [];
    this.activeId = null;
    this.accentColor = 'var(--accent)';
    this.dimmed = false;
  }

  private menu(e: MouseEvent, id: string): void {
    e.preventDefault();
    this.renderRoot.querySelector<OvContextMenu>('ov-context-menu')?.show(
      [{ label: msg('閉じる', { id: 'app-shell.tab-menu.close' }), shortcut: this.closeShortcut, action: () => emit(this, 'tab-close', { id }) }],
      e.clientX, e.clientY);
  }

  // The search tab holds its spinner at all times, shown only while its
  // search runs: a search then changes what is seen, never the tab's layout.
  private searchGlyphs(busy: boolean) {
    return html`<span class="glyphs"><span class="glyph search ${busy ? 'off' : ''}">⌕</span><span class="glyph busy ${busy ? '' : 'off'}"
      role="img" ${syncAnimation(busy ? 'spinner' : null, SPINNER_STILL_MS)} aria-label=${msg('検索中', { id: 'app-shell.searching' })}>◌</span></span>`;
  }

  private glyph(t: TabSpec) {
    if (t.kind === 'search') return this.searchGlyphs(t.busy);
    if (t.busy) return html`<span class="glyph busy" role="img" ${syncAnimation('spinner')} aria-label=${msg('検索中', { id: 'app-shell.searching' })}>◌</span>`;
    if (t.kind === 'pin') return html`<span class="glyph pin">⚲</span>`;
    if (t.kind === 'system' && t.system) {
      const [g, color] = SYSTEM_GLYPH[t.system];
      return html`<span class="glyph" style="color:var(${color})">${g}</span>`;
    }
    const icon = t.kind === 'folder' ? folderIcon() : t.kind === 'smart' ? smartIcon() : collectionIcon();
    return html`<span class="glyph ${t.kind}">${icon}</span>${t.color ? html`<span class="mark" style="background:${t.color}"></span>` : nothing}`;
  }

  private aria(t: TabSpec): string {
    if (t.kind === 'folder') return msg(str`結合フォルダ: ${t.label}`, { id: 'app-shell.tab-aria.unified' });
    if (t.kind === 'collection' || t.kind === 'smart') return msg(str`コレクション: ${t.label}`, { id: 'app-shell.tab-aria.collection' });
    return t.label;
  }

  override render() {
    return html`<ov-tab-bar reorderable accent-color=${this.accentColor}
        @tab-reorder=${(e: CustomEvent<{ from: number; to: number; group: string | null }>) => {
          e.stopPropagation();
          emit(this, 'tab-reorder', e.detail);
        }}>
        ${this.tabs.map((t) => html`<ov-tab class="tab ${t.id === this.activeId ? 'active' : ''} ${t.kind} ${t.preview ? 'preview' : ''}"
            data-id=${t.id} data-group=${t.group ?? nothing} ?no-reorder=${!t.group} title=${t.label} aria-label=${this.aria(t)}
            ?active=${t.id === this.activeId} ?italic=${t.preview === true} ?closable=${t.closable}
            @tab-click=${() => emit(this, 'tab-activate', { id: t.id })}
            @tab-closed=${(e: Event) => { e.stopPropagation(); emit(this, 'tab-close', { id: t.id }); }}
            @auxclick=${(e: MouseEvent) => e.button === 1 && t.closable && emit(this, 'tab-close', { id: t.id })}
            @contextmenu=${(e: MouseEvent) => this.menu(e, t.id)}>
          <span slot="icon">${this.glyph(t)}</span><span class="label">${t.label}</span>${t.locked ? html`<span class="lock">${lockIcon()}</span>` : nothing}
        </ov-tab>`)}
      <slot name="actions" slot="actions"></slot></ov-tab-bar>
      <ov-context-menu></ov-context-menu>`;
  }

  static override styles = css`
    :host { display: block; }
    .glyph { display: inline-flex; align-items: center; color: var(--color-blue-300, var(--accent)); }
    .glyphs { display: inline-grid; }
    .glyphs > .glyph { grid-area: 1 / 1; justify-content: center; }
    .glyph.off { visibility: hidden; }
    .glyph.pin { color: var(--color-blue-500, var(--accent)); }
    .glyph.smart { color: var(--accent); }
    .glyph.collection, .glyph.folder { color: var(--fg-muted); }
    .mark { display: inline-block; width: 6px; height: 6px; border-radius: 50%; margin-left: 3px; }
    .lock { display: inline-flex; margin-left: 4px; color: var(--fg-muted); }
    /* Over the kinds' own colours, those of system tabs included. */
    :host([dimmed]) .glyph { color: var(--fg-dim) !important; }
  `;
}
customElements.define('result-tab-bar', ResultTabBar);
