// The conditions the shown results were found with, in the results bar: the
// scope and tag chips, then the searched words or a description, and in the
// slot the seed chip of a similar search. One row that gives up its width
// before the bar's buttons do.
import { LitElement, css, html, nothing } from 'lit';
import type { ScopeChipItem, TagChipItem } from '../search/chip-items';
import '../search/scope-chips';
import '../search/tag-chips';
import '../controls/ov-chip';

export class ResultConditions extends LitElement {
  static override properties = {
    scope: { attribute: false },
    tags: { attribute: false },
    word: { attribute: false },
    semanticQuery: { attribute: false },
  };
  declare scope: readonly ScopeChipItem[];
  declare tags: readonly TagChipItem[];
  declare word: string | null;
  declare semanticQuery: string | null;

  constructor() {
    super();
    this.scope = [];
    this.tags = [];
    this.word = null;
    this.semanticQuery = null;
  }

  override render() {
    return html`${this.scope.length ? html`<scope-chips .items=${this.scope}></scope-chips>` : nothing}
      ${this.tags.length ? html`<tag-chips .tags=${this.tags}></tag-chips>` : nothing}
      ${this.word ? html`<ov-chip kind="word" class="word">${this.word}</ov-chip>` : nothing}
      <slot></slot>
      ${this.semanticQuery ? html`<ov-chip kind="semanticQuery" class="semantic">${this.semanticQuery}</ov-chip>` : nothing}`;
  }

  static override styles = css`
    :host { display: inline-flex; align-items: center; gap: 4px; min-width: 0; overflow: hidden; vertical-align: middle; --chip-h: 20px; }
    scope-chips, tag-chips, ov-chip, ::slotted(*) { flex: 0 1 auto; min-width: 0; }
  `;
}
customElements.define('result-conditions', ResultConditions);
