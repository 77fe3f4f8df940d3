// The keyword pool row: the words of past searches, most used first, as
// buttons that add themselves to the search box (Alt+click excludes). The
// words stand in one line; those that do not fit are left out.
import { LitElement, css, html } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { OneRowFit } from '../controls/one-row-fit';
import { poolWords, type RankedWord } from './keyword-pool';
import '../controls/ov-badge';

export class KeywordPool extends LitElement {
  static override properties = { words: { attribute: false }, currentQuery: { attribute: false } };
  declare words: RankedWord[];
  declare currentQuery: string;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    new OneRowFit(this, () => this.renderRoot.querySelector('.words'));
    this.words = [];
    this.currentQuery = '';
  }

  override render() {
    const inBox = new Set(poolWords(this.currentQuery));
    return html`<div class="row"><div class="words">
      ${this.words.map(({ word }) => {
        const included = inBox.has(word);
        return html`<ov-badge ?disabled=${included} data-word=${word}
          title=${included
            ? msg(str`「${word}」は検索ボックスに入っています`, { id: 'keyword-pool.badge-included' })
            : msg(str`「${word}」を追加 (Alt+クリックで除外)`, { id: 'keyword-pool.badge-title' })}
          @click=${(e: MouseEvent) => !included && emit(this, 'pool-word', { word, exclude: e.altKey })}>${word}</ov-badge>`;
      })}</div>
      <button class="clear" ?disabled=${this.words.length === 0} aria-label=${msg('キーワードプールをクリア', { id: 'keyword-pool.clear-aria' })}
        title=${msg('キーワードプールをクリア', { id: 'keyword-pool.clear-title' })} @click=${() => emit(this, 'pool-cleared')}>×</button>
    </div>`;
  }

  static override styles = css`
    :host { display: block; background: var(--bg-keyword-pool); border-bottom: 1px solid var(--border); }
    .row { display: flex; gap: 4px; padding: 4px 12px; align-items: center; }
    .words { flex: 1; min-width: 0; display: flex; flex-wrap: nowrap; gap: 4px; overflow: hidden; }
    .words > * { flex: none; }
    .words > [hidden] { display: none; }
    .clear { flex: none; margin-left: auto; border: none; background: none; color: var(--fg-muted); cursor: pointer; font-size: 14px; }
    .clear:disabled { opacity: 0.4; cursor: default; }
  `;
}
customElements.define('keyword-pool', KeywordPool);
