// The libraries section's header: the home button on the title, and beside it
// the "Filter by name" switch, "+" (a small menu: new library, new folder) and
// the library menu. They live in the left pane's section header and act on
// the library tree in the same pane, or ask the shell through events.
import { css, html, LitElement } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import type { LibraryTree } from './library-tree';
import { below, SectionActions, SECTION_BUTTON_CSS } from './tree-section-buttons';

export class LibrarySectionActions extends SectionActions<LibraryTree> {
  constructor() {
    super('library-tree');
  }

  override render() {
    const filterLabel = msg('名前で絞り込み', { id: 'app-shell.tree-filter-toggle-title' });
    const addLabel = msg('追加', { id: 'app-shell.libraries.add' });
    const menuLabel = msg('ライブラリのメニュー', { id: 'app-shell.libraries.menu' });
    return html`${this.filterButton(filterLabel)}
      <button class="btn add" title=${addLabel} aria-label=${addLabel} aria-haspopup="menu"
        @click=${(e: Event) => emit(this, 'library-add-menu', below(e))}>＋</button>
      <button class="btn menu" title=${menuLabel} aria-label=${menuLabel} aria-haspopup="menu"
        @click=${(e: Event) => emit(this, 'library-header-menu', below(e))}>⋯</button>`;
  }
}
customElements.define('library-section-actions', LibrarySectionActions);

// The section title as a button: a click selects the home library.
export class LibraryHomeTitle extends LitElement {
  static override styles = [SECTION_BUTTON_CSS, css`
    :host { display: inline-flex; min-width: 0; }
    .btn.home { color: inherit; font-weight: inherit; padding: 0 4px 0 2px; gap: 4px; display: inline-flex; align-items: center; }
    .glyph { color: var(--fg-muted); }
  `];

  constructor() {
    super();
    updateWhenLocaleChanges(this);
  }

  override render() {
    const label = msg('ホームライブラリへ移動', { id: 'app-shell.libraries.home' });
    return html`<button class="btn home" title=${label} aria-label=${label}
      @click=${() => emit(this, 'library-home-requested')}><span class="glyph" aria-hidden="true">⌂</span>${msg('ライブラリ', { id: 'app-shell.section.libraries' })}</button>`;
  }
}
customElements.define('library-home-title', LibraryHomeTitle);
