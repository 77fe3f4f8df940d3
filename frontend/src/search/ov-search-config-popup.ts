// The search settings popup: which fields a keyword search looks in, how tags
// combine, the scope after clearing and the population of a similar search.
// It only shows values and reports choices; the shell keeps them.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import type { SearchFields } from '../bridge/commands';
import { emit } from '../core/events';
import { FEATURES } from '../core/features';
import { ClosesOnEscape } from '../controls/escape-popup';
import { takeFocus } from '../dialogs/dialog-focus';

export interface AnchorRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

type ToggleField = Exclude<keyof SearchFields, 'fileName'>;

export class OvSearchConfigPopup extends LitElement {
  static override properties = {
    fields: { attribute: false },
    tagMode: { attribute: 'tag-mode' },
    clearScopeTarget: { attribute: 'clear-scope-target' },
    similarPopulation: { attribute: 'similar-population' },
    anchorRect: { attribute: false },
  };
  declare fields: SearchFields;
  declare tagMode: 'AND' | 'OR';
  declare clearScopeTarget: 'all' | 'home';
  declare similarPopulation: 'all' | 'current';
  declare anchorRect: AnchorRect | null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    new ClosesOnEscape(this);
    this.fields = { fileName: true, folderPath: false, title: true, artist: true, description: true, genre: true, ucs: true };
    this.tagMode = 'OR';
    this.clearScopeTarget = 'all';
    this.similarPopulation = 'all';
    this.anchorRect = null;
  }

  // The page behind turns inert as the popup opens; a list focused there would
  // keep the keys until the browser drops its focus, and Tab would find no
  // button here to walk.
  override firstUpdated(): void {
    void takeFocus(this, '.panel');
  }

  private panelStyle(): string {
    const a = this.anchorRect;
    if (!a) return 'top:56px;right:8px';
    return `top:${Math.round(a.bottom + 4)}px;right:${Math.max(8, window.innerWidth - a.right)}px`;
  }

  private choice<T extends string>(current: T, value: T, label: string, event: string) {
    return html`<button class="seg" aria-pressed=${current === value}
      @click=${() => current !== value && emit(this, event, { value })}>${label}</button>`;
  }

  override render() {
    const fieldButtons: Array<[ToggleField, string]> = [
      ['folderPath', msg('フォルダ', { id: 'field.folder' })],
      ['title', msg('タイトル', { id: 'field.title' })],
      ['artist', msg('制作者', { id: 'field.artist' })],
      ['description', msg('説明', { id: 'field.description' })],
      ['genre', msg('ジャンル', { id: 'field.genre' })],
      ['ucs', msg('UCS', { id: 'field.ucs' })],
    ];
    return html`<div class="overlay" @click=${() => emit(this, 'popup-close-requested')}></div>
      <div class="panel" role="dialog" aria-modal="true" style=${this.panelStyle()}>
        <header>
          <span>${msg('検索設定', { id: 'search-config.button-title' })}</span>
          <button class="x" aria-label=${msg('閉じる', { id: 'search-config.close-aria' })} @click=${() => emit(this, 'popup-close-requested')}>×</button>
        </header>
        <section>
          <h3>${msg('検索対象', { id: 'search-config.heading-fields' })}</h3>
          <div class="row">
            ${fieldButtons.map(([field, label]) => html`<button class="toggle" data-field=${field} aria-pressed=${this.fields[field]}
              aria-describedby=${field === 'folderPath' ? 'folder-hint' : nothing}
              @click=${() => emit(this, 'search-field-changed', { field, value: !this.fields[field] })}>${label}</button>`)}
          </div>
          <p id="folder-hint" class="hint">${msg('※ フォルダ検索はライブラリのルートからの相対パスに一致します', { id: 'search-config.folder-path-hint' })}</p>
          <button class="plain" @click=${() => emit(this, 'search-fields-select-all')}>${msg('すべて選択', { id: 'search-config.select-all' })}</button>
        </section>
        ${FEATURES.tagMatchMode
          ? html`<hr /><section>
              <h3>${msg('複数タグ指定時の一致方法', { id: 'search-config.heading-tag-mode' })}</h3>
              <div class="row">
                <button class="seg" aria-pressed=${this.tagMode === 'AND'} aria-label=${msg('AND で結合', { id: 'topbar.and-toggle-aria' })}
                  title=${msg('AND で結合', { id: 'topbar.and-toggle-title' })}
                  @click=${() => emit(this, 'tag-mode-changed', { value: 'AND' })}>${msg('AND', { id: 'topbar.and-label' })}</button>
                <button class="seg" aria-pressed=${this.tagMode === 'OR'} aria-label=${msg('OR で結合', { id: 'topbar.or-toggle-aria' })}
                  title=${msg('OR で結合', { id: 'topbar.or-toggle-title' })}
                  @click=${() => emit(this, 'tag-mode-changed', { value: 'OR' })}>${msg('OR', { id: 'topbar.or-label' })}</button>
              </div>
            </section>`
          : nothing}
        <hr />
        <section>
          <h3>${msg('検索条件をクリアした後の対象ライブラリ', { id: 'search-config.heading-clear-scope' })}</h3>
          <div class="row">
            ${this.choice(this.clearScopeTarget, 'all', msg('すべてのライブラリ', { id: 'search-config.clear-scope-all' }), 'clear-scope-target-changed')}
            ${this.choice(this.clearScopeTarget, 'home', msg('ホームライブラリ', { id: 'search-config.clear-scope-home' }), 'clear-scope-target-changed')}
          </div>
        </section>
        <hr />
        <section>
          <h3>${msg('類似音検索の対象', { id: 'search-config.heading-similar-population' })}</h3>
          <div class="row">
            ${this.choice(this.similarPopulation, 'all', msg('すべてのライブラリ', { id: 'search-config.similar-population-all' }), 'similar-population-changed')}
            ${this.choice(this.similarPopulation, 'current', msg('現在の検索を維持', { id: 'search-config.similar-population-current' }), 'similar-population-changed')}
          </div>
        </section>
        <hr />
        <footer><button class="plain" @click=${() => emit(this, 'search-fields-reset')}>${msg('リセット', { id: 'search-config.reset' })}</button></footer>
      </div>`;
  }

  static override styles = css`
    :host { position: fixed; inset: 0; z-index: 1000; }
    .overlay { position: absolute; inset: 0; background: rgba(0, 0, 0, 0.25); backdrop-filter: blur(1px); }
    .panel {
      position: fixed; min-width: 23em; max-width: min(40em, 90vw); box-sizing: border-box; padding: 10px 14px;
      background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border); border-radius: 8px; box-shadow: 0 6px 24px var(--shadow-modal-strong);
      font-size: calc(12px * var(--text-scale, 1));
    }
    header { display: flex; justify-content: space-between; align-items: center; font-weight: 600; margin-bottom: 6px; }
    h3 { margin: 6px 0; font-size: 1em; font-weight: 600; color: var(--fg-muted); }
    .row { display: flex; flex-wrap: wrap; gap: 6px; }
    button {
      font: inherit; color: var(--fg-primary); background: var(--btn-bg); border: 1px solid var(--border); border-radius: 4px;
      padding: 3px 10px; cursor: pointer;
    }
    button[aria-pressed='true'] { border-color: var(--accent); color: var(--toggle-pressed-fg); background: var(--row-selected-bg); }
    .x { border: none; background: none; font-size: 16px; color: var(--fg-muted); }
    .plain { margin-top: 6px; }
    .hint { margin: 6px 0 0; color: var(--fg-muted); }
    hr { border: none; border-top: 1px solid var(--border); margin: 10px 0; }
    footer { display: flex; justify-content: flex-end; }
  `;
}
customElements.define('ov-search-config-popup', OvSearchConfigPopup);
