// The search box: Enter runs the search, Up/Down walk the keyword history.
// Input-method composition never runs a search. With the semantic-search
// feature, a mode button switches between keyword and description searches,
// and a description's English translation shows below the box.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { FEATURES } from '../core/features';

export class SearchBar extends LitElement {
  static override properties = {
    history: { attribute: false },
    searchMode: { attribute: 'search-mode', reflect: true },
    translatedQuery: { attribute: false },
    value: { state: true },
    highlight: { state: true },
    listOpen: { state: true },
  };
  declare history: string[];
  declare searchMode: 'keyword' | 'semantic';
  declare translatedQuery: string | null;
  declare value: string;
  declare highlight: number;
  declare listOpen: boolean;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.history = [];
    this.searchMode = 'keyword';
    this.translatedQuery = null;
    this.value = '';
    this.highlight = -1;
    this.listOpen = false;
  }

  // Sets the text without running anything (history navigation, "*" browse).
  setValue(text: string): void {
    this.value = text;
  }

  override focus(): void {
    this.renderRoot.querySelector('input')?.focus();
  }

  private onInput(e: Event): void {
    this.value = (e.target as HTMLInputElement).value;
    this.highlight = -1;
    emit(this, 'query-input', { query: this.value });
  }

  private onKeyDown(e: KeyboardEvent): void {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      const chosen = this.listOpen && this.highlight >= 0 ? this.history[this.highlight] : undefined;
      this.listOpen = false;
      if (chosen !== undefined) {
        this.value = chosen;
        emit(this, 'query-changed', { query: chosen, source: 'history' });
      } else {
        emit(this, 'query-changed', { query: this.value, source: 'enter' });
      }
      this.highlight = -1;
    } else if (e.key === 'ArrowDown' && this.history.length > 0) {
      e.preventDefault();
      this.listOpen = true;
      // Past the last entry the highlight goes away and Enter runs the box text.
      this.highlight = this.highlight + 1 >= this.history.length ? -1 : this.highlight + 1;
    } else if (e.key === 'ArrowUp' && this.listOpen) {
      e.preventDefault();
      this.highlight = this.highlight <= 0 ? -1 : this.highlight - 1;
    } else if (e.key === 'Escape' && this.listOpen) {
      e.preventDefault();
      this.listOpen = false;
      this.highlight = -1;
    }
  }

  private choose(entry: string): void {
    this.value = entry;
    this.listOpen = false;
    this.highlight = -1;
    emit(this, 'query-changed', { query: entry, source: 'history' });
  }

  private get semantic(): boolean {
    return FEATURES.semanticSearch && this.searchMode === 'semantic';
  }

  private modeButton() {
    if (!FEATURES.semanticSearch) return nothing;
    const semantic = this.semantic;
    return html`<button
      class="mode"
      aria-pressed=${semantic ? 'true' : 'false'}
      aria-label=${msg('意味で検索 (キーワード検索と切り替え)', { id: 'search-bar.mode-toggle-aria' })}
      title=${semantic
        ? msg('意味検索 (クリックでキーワード検索)', { id: 'search-bar.mode-toggle-title-semantic' })
        : msg('キーワード検索 (クリックで意味検索)', { id: 'search-bar.mode-toggle-title-keyword' })}
      @click=${() => emit(this, 'search-mode-toggled', { value: semantic ? 'keyword' : 'semantic' })}
    >≈</button>`;
  }

  override render() {
    const semantic = this.semantic;
    return html`
      <div class="box ${semantic ? 'semantic' : ''}">
        <span class="icon" aria-hidden="true">⌕</span>
        <input
          type="search"
          .value=${this.value}
          placeholder=${semantic
            ? msg('意味で検索 (英語推奨・日本語は自動翻訳)', { id: 'search-bar.placeholder-semantic' })
            : msg('キーワード検索 (Enter で実行)', { id: 'search-bar.placeholder' })}
          aria-label=${msg('検索', { id: 'search-bar.input-aria-label' })}
          @input=${this.onInput}
          @keydown=${this.onKeyDown}
          @blur=${() => (this.listOpen = false)}
        />
        <button
          class="clear"
          title=${msg('検索条件をすべてクリア', { id: 'search-bar.clear-title' })}
          aria-label=${msg('検索条件をすべてクリア', { id: 'search-bar.clear-aria' })}
          @click=${() => {
            this.value = '';
            emit(this, 'clear-all');
          }}
        >×</button>
        ${this.modeButton()}
      </div>
      ${semantic && this.translatedQuery
        ? html`<div class="translated">
            <span>${msg('翻訳:', { id: 'search-bar.translated-label' })}</span>
            <span class="text" title=${this.translatedQuery}>${this.translatedQuery}</span>
          </div>`
        : nothing}
      ${this.listOpen && this.history.length > 0
        ? html`<ul class="history" role="listbox">
            ${this.history.map(
              (h, i) => html`<li
                role="option"
                aria-selected=${i === this.highlight}
                class=${i === this.highlight ? 'hl' : ''}
                @mousedown=${(e: Event) => e.preventDefault()}
                @click=${() => this.choose(h)}
              >${h}</li>`,
            )}
          </ul>`
        : null}
    `;
  }

  static override styles = css`
    :host { position: relative; display: block; flex: 1; min-width: 120px; max-width: 640px; }
    .box > button { flex: none; }
    .box {
      display: flex; align-items: center; gap: 6px; height: 30px; padding: 0 8px;
      background: var(--btn-bg); border: 1px solid var(--border); border-radius: 6px;
    }
    .box:focus-within { border-color: var(--accent); }
    .icon { color: var(--fg-muted); }
    /* Without a zero base the field keeps its own width and pushes the clear
       button out of a narrow bar. */
    input {
      flex: 1; min-width: 0; width: 0; border: none; outline: none; background: transparent; color: var(--fg-primary);
      font: inherit; font-size: calc(13px * var(--text-scale, 1));
    }
    input::-webkit-search-cancel-button { display: none; }
    .clear { background: none; border: none; color: var(--fg-muted); cursor: pointer; font-size: 15px; }
    .clear:hover { color: var(--fg-primary); }
    .box.semantic { border-color: var(--alpha-semantic-border, var(--accent)); background: var(--alpha-semantic-soft, var(--btn-bg)); }
    .mode { background: none; border: none; color: var(--fg-muted); cursor: pointer; font-size: 15px; }
    .mode[aria-pressed='true'] { color: var(--semantic-accent, var(--accent)); }
    .translated {
      display: flex; gap: 6px; padding: 2px 8px; color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1));
      white-space: nowrap; overflow: hidden;
    }
    .translated .text { overflow: hidden; text-overflow: ellipsis; color: var(--fg-primary); }
    .history {
      position: absolute; left: 0; right: 0; top: 34px; margin: 0; padding: 4px 0; list-style: none;
      background: var(--bg-elevated); border: 1px solid var(--border); border-radius: 6px; z-index: 50;
      box-shadow: 0 6px 24px var(--shadow-modal-strong);
    }
    li { padding: 4px 10px; cursor: pointer; }
    li.hl, li:hover { background: var(--row-selected-bg); }
  `;
}
customElements.define('search-bar', SearchBar);
