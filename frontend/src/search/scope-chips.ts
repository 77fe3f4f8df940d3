// The chosen libraries, folders and organising folders as chips: the kind's
// icon with the node's colour mark and its name; removable ones report
// `scope-removed` with the node's key. Past `max` (3) the rest wait behind "+N".
import { html } from 'lit';
import { msg, str } from '@lit/localize';
import { emit } from '../core/events';
import { collectionIcon, folderIcon } from '../trees/tree-icons';
import type { ScopeChipItem } from './chip-items';
import { ChipList } from './chip-list';
import { chipName, colorMark } from './chip-row';
import '../controls/ov-chip';

export class ScopeChips extends ChipList {
  static override properties = { items: { attribute: false } };
  declare items: ScopeChipItem[];

  constructor() {
    super(3);
    this.items = [];
  }

  protected chips() {
    return this.items.map((item) => html`<ov-chip kind="library" data-key=${item.key ?? ''} ?removable=${this.removable && item.key !== undefined}
      @chip-removed=${(e: Event) => {
        e.stopPropagation();
        emit(this, 'scope-removed', { key: item.key });
      }}><span class="kind">${item.kind === 'library' ? collectionIcon() : folderIcon()}${colorMark(item.color)}</span>${chipName(item.name, item.broken)}</ov-chip>`);
  }

  protected moreLabels(n: number) {
    return { aria: msg(str`他 ${n} 件の対象`, { id: 'scope-chips.more-aria' }), title: msg(str`他 ${n} 件の対象`, { id: 'scope-chips.more-title' }) };
  }
}
customElements.define('scope-chips', ScopeChips);
