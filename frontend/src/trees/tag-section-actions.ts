// The tag section's header buttons: the filter switch. They live in the left
// pane's section header (one header per section) and act on the tag section
// beside them.
import { html, LitElement } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import type { TagSection } from './tag-section';
import { SECTION_BUTTON_CSS } from './tree-section-buttons';

export class TagSectionActions extends LitElement {
  static override properties = { filterOn: { type: Boolean, attribute: 'filter-on' } };
  declare filterOn: boolean;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.filterOn = false;
  }

  // The section is a sibling in the same pane.
  private get section(): TagSection | null {
    return this.parentElement?.querySelector('tag-section') ?? null;
  }

  override render() {
    const filterLabel = msg('絞り込み', { id: 'app-shell.tags.filter' });
    return html`<button class="btn filter" aria-pressed=${this.filterOn} title=${filterLabel} aria-label=${filterLabel}
      @click=${() => this.section?.toggleFilter(!this.filterOn)}>⌕</button>`;
  }

  static override styles = SECTION_BUTTON_CSS;
}
customElements.define('tag-section-actions', TagSectionActions);
