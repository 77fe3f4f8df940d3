// The collection section's header buttons: filter switch, "+" (the create
// menu) and the section menu. They live in the left pane's section header (one
// header per section) and act on the collection section beside them.
import { html, LitElement } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import type { CollectionSection } from './collection-section';
import { below, SECTION_BUTTON_CSS } from './tree-section-buttons';

export class CollectionSectionActions extends LitElement {
  static override properties = { filterOn: { type: Boolean, attribute: 'filter-on' } };
  declare filterOn: boolean;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.filterOn = false;
  }

  // The section is a sibling in the same pane.
  private get section(): CollectionSection | null {
    return this.parentElement?.querySelector('collection-section') ?? null;
  }

  override render() {
    const menuLabel = msg('コレクションメニュー', { id: 'app-shell.collections.menu' });
    const addLabel = msg('新規作成', { id: 'app-shell.collections.add' });
    const filterLabel = msg('絞り込み', { id: 'app-shell.collections.filter' });
    return html`<button class="btn filter" aria-pressed=${this.filterOn} title=${filterLabel} aria-label=${filterLabel}
        @click=${() => this.section?.toggleFilter(!this.filterOn)}>⌕</button>
      <button class="btn add" title=${addLabel} aria-label=${addLabel}
        @click=${(e: Event) => { const p = below(e); this.section?.tree?.openCreateMenu(p.x, p.y); }}>＋</button>
      <button class="btn menu" title=${menuLabel} aria-label=${menuLabel}
        @click=${(e: Event) => { const p = below(e); this.section?.tree?.openHeaderMenu(p.x, p.y); }}>⋯</button>`;
  }

  static override styles = SECTION_BUTTON_CSS;
}
customElements.define('collection-section-actions', CollectionSectionActions);
