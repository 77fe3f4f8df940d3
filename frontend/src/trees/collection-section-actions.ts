// The collection section's header buttons: filter switch, "+" (the create
// menu) and the section menu. They live in the left pane's section header (one
// header per section) and act on the collection section beside them.
import { html } from 'lit';
import { msg } from '@lit/localize';
import type { CollectionSection } from './collection-section';
import { below, SectionActions } from './tree-section-buttons';

export class CollectionSectionActions extends SectionActions<CollectionSection> {
  constructor() {
    super('collection-section');
  }

  override render() {
    const menuLabel = msg('コレクションメニュー', { id: 'app-shell.collections.menu' });
    const addLabel = msg('新規作成', { id: 'app-shell.collections.add' });
    const filterLabel = msg('絞り込み', { id: 'app-shell.collections.filter' });
    return html`${this.filterButton(filterLabel)}
      <button class="btn add" title=${addLabel} aria-label=${addLabel}
        @click=${(e: Event) => { const p = below(e); this.section?.tree?.openCreateMenu(p.x, p.y); }}>＋</button>
      <button class="btn menu" title=${menuLabel} aria-label=${menuLabel}
        @click=${(e: Event) => { const p = below(e); this.section?.tree?.openHeaderMenu(p.x, p.y); }}>⋯</button>`;
  }
}
customElements.define('collection-section-actions', CollectionSectionActions);
