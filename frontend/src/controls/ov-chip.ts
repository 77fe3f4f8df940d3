// A condition chip (library, tag, collection, word, similar seed, semantic
// query), optionally removable.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { focusStyle } from './focus-style';
import { chipTint } from './chip-tint';

export class OvChip extends LitElement {
  static override properties = {
    kind: { reflect: true },
    color: {},
    removable: { type: Boolean, reflect: true },
    disabled: { type: Boolean, reflect: true },
  };
  declare kind: 'library' | 'tag' | 'collection' | 'word' | 'similarSeed' | 'semanticQuery';
  declare color: string | null;
  declare removable: boolean;
  declare disabled: boolean;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.kind = 'library';
    this.color = null;
    this.removable = false;
    this.disabled = false;
  }

  private onRemove(e: Event): void {
    e.stopPropagation();
    emit(this, 'chip-removed');
  }

  override render() {
    const tint = chipTint(this.kind, this.color);
    return html`<span class="chip" style=${tint ? `--chip-bg:${tint.bg};--chip-border:${tint.border};--chip-color:${this.color}` : ''}>
      ${this.kind === 'tag' ? html`<span class="glyph" aria-hidden="true">#</span>` : nothing}
      <span class="label"><slot></slot></span>
      ${this.removable
        ? html`<button type="button" class="x" aria-label=${msg('削除', { id: 'chip.remove-button-aria-label' })}
            @click=${this.onRemove} @mousedown=${(e: Event) => e.stopPropagation()}>×</button>`
        : nothing}
    </span>`;
  }

  static override styles = [
    focusStyle,
    css`
      :host { display: inline-flex; max-width: 100%; }
      :host([disabled]) { pointer-events: none; opacity: 0.5; }
      .chip {
        display: inline-flex; align-items: center; gap: 4px; height: var(--chip-h, 22px); padding: 0 8px; box-sizing: border-box;
        border-radius: var(--radius-pill); background: var(--chip-scope-bg); color: var(--fg-primary); font-size: 0.786rem;
        border: 1px solid transparent; max-width: 100%;
      }
      :host([kind='word']) .chip { background: transparent; color: var(--fg-muted); }
      :host([kind='library']) .chip { border-radius: var(--radius-md); }
      :host([kind='similarSeed']) .chip { border-color: var(--accent); }
      :host([kind='semanticQuery']) .chip { border-color: var(--semantic-accent); }
      :host([kind='tag']) .chip, :host([kind='collection']) .chip {
        background: var(--chip-bg, var(--chip-scope-bg)); border-color: var(--chip-border, transparent);
      }
      .label { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
      :host([kind='similarSeed']) .label, :host([kind='semanticQuery']) .label { max-width: 24ch; }
      .glyph { font-size: 12px; color: var(--chip-color, var(--fg-muted)); }
      .x {
        width: 14px; height: 14px; border-radius: 50%; border: none; padding: 0; line-height: 14px; cursor: pointer;
        background: var(--alpha-white-13); color: var(--fg-primary); font-size: 11px;
      }
    `,
  ];
}
customElements.define('ov-chip', OvChip);
