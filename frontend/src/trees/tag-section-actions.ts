// The tag section's header buttons: the filter switch, "+" (a one-entry menu
// "New Tag...") and the tag menu. They live in the left pane's section header
// (one header per section) and ask the shell for the menus through the tag
// section beside them, as a right click in the tree does.
import { html } from 'lit';
import { msg } from '@lit/localize';
import { emit } from '../core/events';
import type { TagSection } from './tag-section';
import { below, SectionActions } from './tree-section-buttons';

export class TagSectionActions extends SectionActions<TagSection> {
  constructor() {
    super('tag-section');
  }

  private menu(e: Event, source: 'new' | 'header'): void {
    const section = this.section;
    if (section) emit(section, 'tag-context-menu', { ...below(e), source, tagId: null, tagName: '', tagColor: null });
  }

  override render() {
    const newLabel = msg('新しいタグ', { id: 'app-shell.tags.new' });
    const menuLabel = msg('タグのメニュー', { id: 'app-shell.tags.menu' });
    return html`${this.filterButton(msg('絞り込み', { id: 'app-shell.tags.filter' }))}
      <button class="btn add" title=${newLabel} aria-label=${newLabel} @click=${(e: Event) => this.menu(e, 'new')}>＋</button>
      <button class="btn menu" title=${menuLabel} aria-label=${menuLabel} @click=${(e: Event) => this.menu(e, 'header')}>⋯</button>`;
  }
}
customElements.define('tag-section-actions', TagSectionActions);
