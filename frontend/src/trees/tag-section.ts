// The tag section of the left pane: its header over the tag tree, which it
// reloads whenever the native side reports changed tags or libraries.
import { css, html, LitElement } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { listen } from '../bridge/bridge';
import { emit } from '../core/events';
import './tag-tree';
import type { TagTree } from './tag-tree';

export class TagSection extends LitElement {
  static override properties = {
    expanded: { attribute: false },
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    fullPath: { type: Boolean, attribute: 'full-path' },
  };
  declare expanded: ReadonlySet<number>;
  declare filterOn: boolean;
  declare filterText: string;
  declare fullPath: boolean;
  private stop: (() => void) | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.expanded = new Set();
    this.filterOn = false;
    this.filterText = '';
    this.fullPath = false;
  }

  get tree(): TagTree | null {
    return this.renderRoot.querySelector('tag-tree');
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.stop = listen<{ domains?: string[] }>('data-changed', (p) => {
      if ((p?.domains ?? []).some((d) => d === 'tags' || d === 'libraries')) void this.tree?.reload();
    });
  }

  override disconnectedCallback(): void {
    this.stop?.();
    this.stop = null;
    super.disconnectedCallback();
  }

  override render() {
    const filterLabel = msg('絞り込み', { id: 'app-shell.tags.filter' });
    return html`<div class="head">
        <span class="title">${msg('タグ', { id: 'app-shell.left.tags' })}</span>
        <button class="btn filter" aria-pressed=${this.filterOn} title=${filterLabel} aria-label=${filterLabel}
          @click=${() => emit(this, 'tag-filter-toggled', { on: !this.filterOn })}>⌕</button>
      </div>
      <tag-tree .expanded=${this.expanded} ?filter-on=${this.filterOn} filter-text=${this.filterText} ?full-path=${this.fullPath}></tag-tree>`;
  }

  static override styles = css`
    :host { display: flex; flex-direction: column; min-height: 0; }
    .head {
      display: flex; align-items: center; gap: 4px; padding: 6px 10px; border-top: 1px solid var(--border);
      font-size: calc(11px * var(--text-scale, 1)); color: var(--fg-muted); text-transform: uppercase;
    }
    .title { flex: 1; }
    .btn { background: transparent; color: var(--fg-muted); border: 1px solid transparent; border-radius: 4px; height: 22px; min-width: 22px; cursor: pointer; }
    .btn:hover { background: var(--bg-hover); color: var(--fg); }
    .btn[aria-pressed='true'] { color: var(--accent); border-color: var(--accent); }
    tag-tree { flex: 1; min-height: 0; }
  `;
}
customElements.define('tag-section', TagSection);
