// The chosen tags as chips in their colours, each showing its path with the
// ancestors muted; removable ones report `tag-removed` with the tag's id.
// Past `max` (5) the rest wait behind "+N".
import { html } from 'lit';
import { msg, str } from '@lit/localize';
import { emit } from '../core/events';
import type { TagChipItem } from './chip-items';
import { ChipList } from './chip-list';
import { tagPathLabel } from './chip-row';
import '../controls/ov-chip';

export class TagChips extends ChipList {
  static override properties = { tags: { attribute: false } };
  declare tags: TagChipItem[];

  constructor() {
    super(5);
    this.tags = [];
  }

  protected chips() {
    return this.tags.map((tag) => html`<ov-chip kind="tag" .color=${tag.color} data-id=${tag.id} ?removable=${this.removable}
      @chip-removed=${(e: Event) => {
        e.stopPropagation();
        emit(this, 'tag-removed', { id: tag.id });
      }}>${tagPathLabel(tag.label, tag.broken)}</ov-chip>`);
  }

  protected moreLabels(n: number) {
    return { aria: msg(str`他 ${n} 件のタグ`, { id: 'tag-chips.more-aria' }), title: msg(str`他 ${n} 件のタグ`, { id: 'tag-chips.more-title' }) };
  }
}
customElements.define('tag-chips', TagChips);
