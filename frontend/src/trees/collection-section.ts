// The collection section of the left pane: its header (title, filter toggle,
// "+" and menu buttons) over the collection tree, which it reloads whenever
// the native side reports changed collections, libraries or tags.
import { css, html, LitElement } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { listen } from '../bridge/bridge';
import { emit } from '../core/events';
import './collection-tree';
import type { CollectionTree } from './collection-tree';
import { openSmartEditor } from '../smart/ov-smart-editor-dialog';
import { editorInitFromQuery, emptyInit } from '../smart/smart-rules';

const RELOAD_DOMAINS = ['collections', 'libraries', 'tags'];

export class CollectionSection extends LitElement {
  static override properties = {
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    previewId: { attribute: false },
    pinnedIds: { attribute: false },
  };
  declare previewId: string | null;
  declare pinnedIds: ReadonlySet<string>;
  declare filterOn: boolean;
  declare filterText: string;
  private stop: (() => void) | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.filterOn = false;
    this.filterText = '';
    this.previewId = null;
    this.pinnedIds = new Set();
  }

  get tree(): CollectionTree | null {
    return this.renderRoot.querySelector('collection-tree');
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.stop = listen<{ domains?: string[] }>('data-changed', (p) => {
      if ((p?.domains ?? []).some((d) => RELOAD_DOMAINS.includes(d))) void this.tree?.reload();
    });
  }

  override disconnectedCallback(): void {
    this.stop?.();
    this.stop = null;
    super.disconnectedCallback();
  }

  // The tree asks for the smart editor; a save reloads the tree.
  private async createSmart(e: CustomEvent<{ parentFolderId: number | null }>): Promise<void> {
    const r = await openSmartEditor({ mode: 'create', parentFolderId: e.detail.parentFolderId, initialName: '',
      initial: emptyInit(), existingNamesLower: this.tree?.collectionNamesLower() ?? [] });
    if (r.saved) await this.tree?.reload();
  }

  private async editSmart(e: CustomEvent<{ id: number; name: string; query: string | null }>): Promise<void> {
    let stored: Record<string, unknown> | null = null;
    try {
      stored = e.detail.query ? (JSON.parse(e.detail.query) as Record<string, unknown>) : null;
    } catch {
      stored = null;
    }
    const r = await openSmartEditor({ mode: 'edit', listId: e.detail.id, initialName: e.detail.name,
      initial: editorInitFromQuery(stored), existingNamesLower: this.tree?.collectionNamesLower(e.detail.id) ?? [] });
    if (r.saved) await this.tree?.reload();
  }

  private below(e: Event): { x: number; y: number } {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    return { x: r.left, y: r.bottom + 2 };
  }

  override render() {
    const menuLabel = msg('コレクションメニュー', { id: 'app-shell.collections.menu' });
    const addLabel = msg('新規作成', { id: 'app-shell.collections.add' });
    const filterLabel = msg('絞り込み', { id: 'app-shell.collections.filter' });
    return html`<div class="head">
        <span class="title">${msg('コレクション', { id: 'app-shell.left.collections' })}</span>
        <button class="btn filter" aria-pressed=${this.filterOn} title=${filterLabel} aria-label=${filterLabel}
          @click=${() => emit(this, 'collection-filter-toggled', { on: !this.filterOn })}>⌕</button>
        <button class="btn add" title=${addLabel} aria-label=${addLabel}
          @click=${(e: Event) => { const p = this.below(e); this.tree?.openCreateMenu(p.x, p.y); }}>＋</button>
        <button class="btn menu" title=${menuLabel} aria-label=${menuLabel}
          @click=${(e: Event) => { const p = this.below(e); this.tree?.openHeaderMenu(p.x, p.y); }}>⋯</button>
      </div>
      <collection-tree ?filter-on=${this.filterOn} filter-text=${this.filterText} .previewId=${this.previewId} .pinnedIds=${this.pinnedIds}
        @smart-create-requested=${this.createSmart} @smart-edit-requested=${this.editSmart}></collection-tree>`;
  }

  static override styles = css`
    :host { display: flex; flex-direction: column; min-height: 0; }
    .head {
      display: flex; align-items: center; gap: 4px; padding: 6px 10px; border-top: 1px solid var(--border);
      font-size: calc(11px * var(--text-scale, 1)); color: var(--fg-muted); text-transform: uppercase;
    }
    .title { flex: 1; }
    .btn {
      background: transparent; color: var(--fg-muted); border: 1px solid transparent; border-radius: 4px;
      height: 22px; min-width: 22px; cursor: pointer;
    }
    .btn:hover { background: var(--bg-hover); color: var(--fg); }
    .btn[aria-pressed='true'] { color: var(--accent); border-color: var(--accent); }
    collection-tree { flex: 1; min-height: 0; }
  `;
}
customElements.define('collection-section', CollectionSection);
