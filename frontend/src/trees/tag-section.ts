// The tag section of the left pane: the tag tree, which it reloads whenever
// the native side reports changed libraries (the shell reloads it for changed
// tags). Its header button is `tag-section-actions`, in the pane's section header.
import { css, html, LitElement } from 'lit';
import { updateWhenLocaleChanges } from '@lit/localize';
import { listen } from '../bridge/bridge';
import { emit } from '../core/events';
import './tag-tree';
import './tag-section-actions';
import type { TagTree } from './tag-tree';
import type { OpIndexLabels } from './tree-rows';

export class TagSection extends LitElement {
  static override properties = {
    expanded: { attribute: false },
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    fullPath: { type: Boolean, attribute: 'full-path' },
    opIndex: { attribute: false },
    facetCounts: { attribute: false },
    rowScale: { type: Number },
  };
  declare opIndex: OpIndexLabels | null;
  declare facetCounts: TagTree['facetCounts'];
  declare expanded: ReadonlySet<number>;
  declare filterOn: boolean;
  declare filterText: string;
  declare fullPath: boolean;
  // The row spacing, percent.
  declare rowScale: number;
  private stop: (() => void) | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.expanded = new Set();
    this.filterOn = false;
    this.filterText = '';
    this.fullPath = false;
    this.opIndex = null;
    this.facetCounts = null;
    this.rowScale = 100;
  }

  get tree(): TagTree | null {
    return this.renderRoot.querySelector('tag-tree');
  }

  override connectedCallback(): void {
    super.connectedCallback();
    // Changed tags reload the tree through the shell, whose chips follow them
    // (the tag displays); changed libraries only move its counts.
    this.stop = listen<{ domains?: string[] }>('data-changed', (p) => {
      const domains = p?.domains ?? [];
      if (domains.includes('libraries') && !domains.includes('tags')) void this.tree?.reload();
    });
  }

  override disconnectedCallback(): void {
    this.stop?.();
    this.stop = null;
    super.disconnectedCallback();
  }

  // The header's filter switch; the shell stores the state and passes it back.
  toggleFilter(on: boolean): void {
    emit(this, 'tag-filter-toggled', { on });
  }

  override render() {
    return html`<tag-tree .expanded=${this.expanded} ?filter-on=${this.filterOn} filter-text=${this.filterText} ?full-path=${this.fullPath}
      .opIndex=${this.opIndex} .facetCounts=${this.facetCounts} .rowScale=${this.rowScale}></tag-tree>`;
  }

  static override styles = css`
    :host { display: flex; flex-direction: column; min-height: 0; }
    tag-tree { flex: 1; min-height: 0; }
  `;
}
customElements.define('tag-section', TagSection);
