// The tag section's header buttons: the filter switch. They live in the left
// pane's section header (one header per section) and act on the tag section
// beside them.
import { msg } from '@lit/localize';
import type { TagSection } from './tag-section';
import { SectionActions } from './tree-section-buttons';

export class TagSectionActions extends SectionActions<TagSection> {
  constructor() {
    super('tag-section');
  }

  override render() {
    return this.filterButton(msg('絞り込み', { id: 'app-shell.tags.filter' }));
  }
}
customElements.define('tag-section-actions', TagSectionActions);
