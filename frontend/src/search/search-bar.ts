// The search box and what narrows the search around it: the clear button, the
// scope button, the chosen libraries and tags as chips, the seed sound of a
// similar search, the text itself and (with the semantic-search feature) the
// mode button with a description's English translation below. Enter runs the
// search; Up/Down walk the keyword history (HistoryList). Input-method
// composition never runs a search. The bar holds no search state: the shell
// passes it in and acts on the events.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { FEATURES } from '../core/features';
import { getLocale } from '../i18n/localization';
import { chipItemsOfScope, type TagChipItem } from './chip-items';
import { HistoryList } from './history-list';
import type { ScopeNode } from './search-model';
import { scopeKey } from './search-model';
import './scope-chips';
import './tag-chips';
import '../controls/ov-chip';

export interface BarSeed {
  libraryId: number;
  fileId: number;
  fileName?: string;
}

const oneLine = (text: string) => text.replace(/[\r\n]+/g, '');

export class SearchBar extends LitElement {
  static override properties = {
    query: { attribute: false },
    history: { attribute: false },
    scopeNodes: { attribute: false },
    selectedTags: { attribute: false },
    similarSeed: { attribute: false },
    similarSeedTooltip: { attribute: false },
    searchMode: { attribute: 'search-mode', reflect: true },
    translatedQuery: { attribute: false },
    value: { state: true },
    focused: { state: true },
  };
  // The executed query; the box takes it when it changes.
  declare query: string;
  declare history: string[];
  declare scopeNodes: readonly ScopeNode[];
  declare selectedTags: readonly TagChipItem[];
  declare similarSeed: BarSeed | null;
  // The seed's absolute path when known; its file name stands in otherwise.
  declare similarSeedTooltip: string;
  declare searchMode: 'keyword' | 'semantic';
  declare translatedQuery: string | null;
  declare value: string;
  declare focused: boolean;

  readonly list = new HistoryList(this);

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.query = '';
    this.history = [];
    this.scopeNodes = [];
    this.selectedTags = [];
    this.similarSeed = null;
    this.similarSeedTooltip = '';
    this.searchMode = 'keyword';
    this.translatedQuery = null;
    this.value = '';
    this.focused = false;
  }

  protected override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('query') && this.query !== this.value) {
      this.value = this.query;
      this.list.close();
    }
  }

  // Puts the text in the box without any event (history navigation, "*" browse).
  showValue(text: string): void {
    this.value = text;
  }

  // Puts the text in the box and runs it as the program's own search.
  setValue(text: string): void {
    this.value = text;
    this.list.close();
    emit(this, 'query-changed', { query: text, source: 'program' });
  }

  private get input(): HTMLInputElement | null {
    return this.renderRoot.querySelector('input');
  }

  override focus(): void {
    this.input?.focus();
  }

  focusAndSelect(): void {
    this.input?.focus();
    this.input?.select();
  }

  // Asks for the scope menu at the given point, or under the scope button.
  openScopeMenu(x?: number, y?: number): void {
    if (x === undefined || y === undefined) {
      const r = this.renderRoot.querySelector('.scope')?.getBoundingClientRect();
      x = r ? r.left : 0;
      y = r ? r.bottom + 2 : 0;
    }
    emit(this, 'scope-menu-requested', { x, y });
  }

  // HistoryList: a key typed on a highlighted entry.
  typedOnEntry(text: string): void {
    this.value = text;
    emit(this, 'query-input', { query: text });
    void this.updateComplete.then(() => this.input?.setSelectionRange(text.length, text.length));
  }

  // HistoryList: Enter, with the highlighted entry or with the box's text.
  run(entry: string | undefined): void {
    if (entry !== undefined) {
      this.value = entry;
      emit(this, 'query-changed', { query: entry, source: 'history' });
    } else {
      emit(this, 'query-changed', { query: this.value, source: 'enter' });
    }
  }

  private onInput(e: Event): void {
    const input = e.target as HTMLInputElement;
    const text = oneLine(input.value);
    if (text !== input.value) input.value = text;
    this.value = text;
    this.list.highlight = -1;
    emit(this, 'query-input', { query: text });
  }

  private onKeyDown(e: KeyboardEvent): void {
    if (e.isComposing || e.keyCode === 229) return;
    if (this.list.onKey(e)) return;
    if (e.key === 'Backspace' && this.value === '' && this.removeLast()) e.preventDefault();
  }

  // Backspace in an empty box takes the seed, else the last tag, else the last scope node.
  private removeLast(): boolean {
    if (this.similarSeed) emit(this, 'similar-cleared');
    else if (this.selectedTags.length) emit(this, 'tag-removed', { id: this.selectedTags[this.selectedTags.length - 1]!.id });
    else if (this.scopeNodes.length) emit(this, 'scope-removed', { key: scopeKey(this.scopeNodes[this.scopeNodes.length - 1]!.ref) });
    else return false;
    return true;
  }

  private onBoxContext(e: MouseEvent): void {
    // The seed chip's own menu, when its chip has not already answered.
    if (e.defaultPrevented) return;
    e.preventDefault();
    if (e.composedPath().some((el) => el instanceof HTMLElement && el.classList.contains('seed'))) {
      emit(this, 'similar-seed-menu-requested', { x: e.clientX, y: e.clientY });
      return;
    }
    this.openScopeMenu(e.clientX, e.clientY);
  }

  private get semantic(): boolean {
    return FEATURES.semanticSearch && this.searchMode === 'semantic';
  }

  private get nothingToClear(): boolean {
    return !this.scopeNodes.length && !this.selectedTags.length && !this.similarSeed && this.value === '';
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

  private seedChip() {
    const seed = this.similarSeed;
    if (!seed) return nothing;
    return html`<ov-chip kind="similarSeed" class="seed" removable title=${this.similarSeedTooltip || seed.fileName || ''}
      @dblclick=${() => emit(this, 'similar-seed-play-requested', { ...seed })}
      @chip-removed=${(e: Event) => {
        e.stopPropagation();
        emit(this, 'similar-cleared');
      }}>${seed.fileName ?? ''}</ov-chip>`;
  }

  private placeholder(): string {
    if (this.similarSeed) return '';
    return this.semantic
      ? msg('意味で検索 (英語推奨・日本語は自動翻訳)', { id: 'search-bar.placeholder-semantic' })
      : msg('キーワード検索 (Enter で実行)', { id: 'search-bar.placeholder' });
  }

  override render() {
    const semantic = this.semantic;
    const list = this.list;
    return html`
      <div class="box ${semantic ? 'semantic' : ''}" @contextmenu=${this.onBoxContext}>
        <button class="clear" ?disabled=${this.nothingToClear}
          title=${msg('検索条件をすべてクリア', { id: 'search-bar.clear-title' })}
          aria-label=${msg('検索条件をすべてクリア', { id: 'search-bar.clear-aria' })}
          @click=${() => {
            this.value = '';
            emit(this, 'clear-all');
          }}>×</button>
        <span class="sep" aria-hidden="true"></span>
        <button class="scope" title=${msg('ライブラリ / タグを選択', { id: 'search-bar.scope-title' })}
          aria-label=${msg('ライブラリ / タグを選択', { id: 'search-bar.scope-aria' })} aria-haspopup="menu"
          @mousedown=${(e: Event) => e.preventDefault()} @click=${() => this.openScopeMenu()}>
          <span class="glyph" aria-hidden="true">⌕</span><span class="caret" aria-hidden="true">▾</span>
        </button>
        ${this.scopeNodes.length ? html`<scope-chips removable .items=${chipItemsOfScope(this.scopeNodes)}></scope-chips>` : nothing}
        ${this.selectedTags.length ? html`<tag-chips removable .tags=${this.selectedTags}></tag-chips>` : nothing}
        ${this.seedChip()}
        <input
          type="search"
          .value=${this.value}
          placeholder=${this.placeholder()}
          aria-label=${msg('検索', { id: 'search-bar.input-aria-label' })}
          @input=${this.onInput}
          @keydown=${this.onKeyDown}
          @mousedown=${() => {
            if (!this.focused) list.show();
          }}
          @focus=${() => (this.focused = true)}
          @blur=${() => {
            this.focused = false;
            list.close();
          }}
        />
        ${this.modeButton()}
      </div>
      ${semantic && (this.translatedQuery || getLocale() !== 'en')
        ? html`<div class="translated">
            <span>${msg('翻訳:', { id: 'search-bar.translated-label' })}</span>
            <span class="text" title=${this.translatedQuery ?? ''}>${this.translatedQuery ?? ''}</span>
          </div>`
        : nothing}
      ${list.open && this.history.length > 0
        ? html`<ul class="history" role="listbox" aria-label=${msg('検索キーワード履歴', { id: 'search-bar.history-aria' })}>
            ${this.history.map(
              (h, i) => html`<li
                role="option"
                aria-selected=${i === list.highlight}
                class=${i === list.highlight ? 'hl' : ''}
                @mousedown=${(e: Event) => e.preventDefault()}
                @click=${() => {
                  list.close();
                  this.run(h);
                }}
              >${h}</li>`,
            )}
          </ul>`
        : null}
    `;
  }

  static override styles = css`
    :host { position: relative; display: block; flex: 1; min-width: 120px; max-width: 640px; }
    .box > button, .box > .sep, .box > ov-chip { flex: none; }
    .box {
      display: flex; align-items: center; gap: 6px; height: 30px; padding: 0 8px 0 4px; box-sizing: border-box;
      background: var(--btn-bg); border: 1px solid var(--border); border-radius: 6px; --chip-h: 22px;
    }
    .box:focus-within { border-color: var(--accent); }
    .sep { width: 1px; height: 16px; background: var(--border-strong); }
    /* Chips give up their width before the text does. */
    scope-chips, tag-chips { flex: 0 1 auto; min-width: 0; overflow: hidden; }
    .box > ov-chip.seed { flex: 0 1 auto; min-width: 0; }
    /* Without a zero base the field keeps its own width and pushes the buttons
       out of a narrow bar. */
    input {
      flex: 1 1 60px; min-width: 60px; width: 0; border: none; outline: none; background: transparent; color: var(--fg-primary);
      font: inherit; font-size: calc(13px * var(--text-scale, 1));
    }
    input::-webkit-search-cancel-button { display: none; }
    .clear, .scope, .mode { background: none; border: none; color: var(--fg-muted); cursor: pointer; font-size: 15px; padding: 0 2px; }
    .clear:hover:not(:disabled), .scope:hover, .mode:hover { color: var(--fg-primary); }
    .clear:disabled { opacity: 0.4; cursor: default; }
    .scope { display: inline-flex; align-items: center; gap: 1px; }
    .scope .caret { font-size: 9px; }
    .box.semantic { border-color: var(--alpha-semantic-border, var(--accent)); background: var(--alpha-semantic-soft, var(--btn-bg)); }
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
