// The small header buttons of the tree sections, shown in the left pane's
// section headers next to their titles.
import { css, html, LitElement } from 'lit';
import { updateWhenLocaleChanges } from '@lit/localize';

export const SECTION_BUTTON_CSS = css`
  :host { display: flex; align-items: center; gap: 2px; }
  .btn {
    background: transparent; color: var(--fg-muted); border: 1px solid transparent; border-radius: 4px;
    height: 20px; min-width: 20px; padding: 0 3px; cursor: pointer; font: inherit; font-size: calc(13px * var(--text-scale, 1)); line-height: 1;
  }
  .btn:hover { background: var(--bg-hover); color: var(--fg); }
  .btn[aria-pressed='true'] { color: var(--accent); border-color: var(--accent); }
`;

// A menu opens 2 px under the button that asked for it.
export function below(e: Event): { x: number; y: number } {
  const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
  return { x: r.left, y: r.bottom + 2 };
}

// The header buttons of one section: they act on the section beside them and
// start with its filter switch.
export abstract class SectionActions<S extends HTMLElement & { toggleFilter(on: boolean): void }> extends LitElement {
  static override properties = { filterOn: { type: Boolean, attribute: 'filter-on' } };
  static override styles = SECTION_BUTTON_CSS;
  declare filterOn: boolean;

  constructor(private readonly sectionTag: string) {
    super();
    updateWhenLocaleChanges(this);
    this.filterOn = false;
  }

  // The section is a sibling in the same pane.
  protected get section(): S | null {
    return this.parentElement?.querySelector<S>(this.sectionTag) ?? null;
  }

  protected filterButton(label: string) {
    return html`<button class="btn filter" aria-pressed=${this.filterOn} title=${label} aria-label=${label}
      @click=${() => this.section?.toggleFilter(!this.filterOn)}>⌕</button>`;
  }
}
