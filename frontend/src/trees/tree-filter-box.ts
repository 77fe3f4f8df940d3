// The filter box above each tree: reports every edit as a parsed query, and
// hands Tab to the shell, which moves the focus between the box and its tree.
import { css, html, LitElement, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { parseTreeFilter, type TreeFilterQuery } from './tree-filter';

export interface TreeFilterInputDetail {
  query: TreeFilterQuery;
  text: string;
}

export class TreeFilterBox extends LitElement {
  static override properties = {
    placeholder: { type: String },
    testid: { type: String },
    value: { state: true },
  };
  declare placeholder: string;
  declare testid: string;
  declare value: string;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.placeholder = '';
    this.testid = '';
    this.value = '';
  }

  get currentValue(): string {
    return this.value;
  }

  private get input(): HTMLInputElement | null {
    return this.renderRoot.querySelector('input');
  }

  async focusInput(): Promise<void> {
    await this.updateComplete;
    const input = this.input;
    input?.focus();
    if (input && input.value) input.select();
  }

  setValue(text: string): void {
    this.value = text;
  }

  private changed(text: string): void {
    this.value = text;
    emit<TreeFilterInputDetail>(this, 'tree-filter-input', { query: parseTreeFilter(text), text });
  }

  private onKey(e: KeyboardEvent): void {
    if (e.key !== 'Tab' || e.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    e.stopPropagation();
    emit(this, 'tree-filter-tab', { shift: e.shiftKey });
  }

  private clear(): void {
    this.changed('');
    this.input?.focus();
  }

  override render() {
    const clear = msg('フィルタをクリア', { id: 'tree-filter.clear' });
    return html`<div class="box">
      <span class="icon" aria-hidden="true">⌕</span>
      <input type="text" .value=${this.value} placeholder=${this.placeholder} aria-label=${this.placeholder}
        data-testid=${this.testid || nothing} spellcheck="false"
        @input=${(e: Event) => this.changed((e.target as HTMLInputElement).value)} @keydown=${this.onKey} />
      ${this.value
        ? html`<button class="clear" tabindex="-1" title=${clear} aria-label=${clear}
            @mousedown=${(e: MouseEvent) => e.preventDefault()} @click=${this.clear}>×</button>`
        : nothing}
    </div>`;
  }

  static override styles = css`
    :host { display: block; padding: 4px 8px; }
    .box {
      display: flex; align-items: center; gap: 4px; height: 24px; padding: 0 6px; border-radius: 4px;
      background: var(--bg-input); border: 1px solid var(--border);
    }
    .box:focus-within { border-color: var(--accent); }
    .icon { color: var(--fg-muted); font-size: calc(12px * var(--text-scale, 1)); }
    input {
      flex: 1; min-width: 0; border: 0; outline: 0; background: transparent; color: var(--fg);
      font: inherit; font-size: calc(12px * var(--text-scale, 1));
    }
    .clear { border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; padding: 0 2px; }
    .clear:hover { color: var(--fg); }
  `;
}
customElements.define('tree-filter-box', TreeFilterBox);
