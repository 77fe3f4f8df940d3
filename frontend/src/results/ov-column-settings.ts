// The list's display settings: which columns show, all of them, their order
// reset, and the two switches for played files. It keeps no state; the list
// passes the values and acts on the events.
import { LitElement, css, html } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { ClosesOnEscape } from '../controls/escape-popup';

export interface ColumnToggle {
  key: string;
  label: string;
  visible: boolean;
}

// Top-left corner that keeps the popup inside the window.
export function popupPlacement(x: number, y: number, w: number, h: number, fontPx = 14): { left: number; top: number } {
  const width = Math.min(26 * fontPx, 0.9 * w);
  const height = 0.7 * h;
  return { left: Math.max(8, Math.min(x, w - width - 8)), top: Math.max(8, Math.min(y, h - height - 8)) };
}

export class OvColumnSettings extends LitElement {
  static override properties = {
    columns: { attribute: false },
    x: { type: Number },
    y: { type: Number },
    playedDimEnabled: { type: Boolean, attribute: 'played-dim-enabled' },
    playedResetOnExit: { type: Boolean, attribute: 'played-reset-on-exit' },
  };
  declare columns: ColumnToggle[];
  declare x: number;
  declare y: number;
  declare playedDimEnabled: boolean;
  declare playedResetOnExit: boolean;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    new ClosesOnEscape(this);
    this.columns = [];
    this.x = 0;
    this.y = 0;
    this.playedDimEnabled = true;
    this.playedResetOnExit = false;
  }

  override render() {
    const font = parseFloat(getComputedStyle(document.documentElement).fontSize) || 14;
    const at = popupPlacement(this.x, this.y, window.innerWidth, window.innerHeight, font);
    return html`<div class="backdrop" @click=${() => emit(this, 'popup-close-requested')}></div>
      <div class="popup" role="dialog" aria-modal="true" style="left:${at.left}px;top:${at.top}px">
        <header>
          <span>${msg('表示設定', { id: 'column-settings.title' })}</span>
          <button class="x" aria-label=${msg('閉じる', { id: 'column-settings.close-aria' })} @click=${() => emit(this, 'popup-close-requested')}>×</button>
        </header>
        <h3>${msg('リスト表示', { id: 'column-settings.section-columns' })}</h3>
        <div class="row">
          <button @click=${() => emit(this, 'columns-show-all')}>${msg('すべて表示', { id: 'column-settings.show-all' })}</button>
          <button @click=${() => emit(this, 'columns-reset-order')}>${msg('並び順をリセット', { id: 'column-settings.reset-order' })}</button>
        </div>
        <div class="grid">
          ${this.columns.map((c) => html`<button class="col" data-key=${c.key} aria-pressed=${c.visible}
            @click=${() => emit(this, 'column-toggle', { key: c.key })}>${c.label}</button>`)}
        </div>
        <h3>${msg('再生済みのファイル', { id: 'settings.appearance.played-heading' })}</h3>
        <div class="row">
          <button aria-pressed=${this.playedDimEnabled} @click=${() => emit(this, 'played-dim-changed', { value: !this.playedDimEnabled })}>
            ${msg('再生済みのファイルをグレー表示', { id: 'settings.appearance.played-dim-label' })}</button>
          <button aria-pressed=${this.playedResetOnExit} @click=${() => emit(this, 'played-reset-on-exit-changed', { value: !this.playedResetOnExit })}>
            ${msg('アプリ終了時にグレー表示をリセット', { id: 'settings.appearance.played-reset-label' })}</button>
        </div>
      </div>`;
  }

  static override styles = css`
    :host { position: fixed; inset: 0; z-index: 1000; }
    .backdrop { position: absolute; inset: 0; background: var(--alpha-black-25); }
    .popup {
      position: fixed; min-width: 18.5em; max-width: min(26em, 90vw); max-height: 70vh; overflow: auto; box-sizing: border-box;
      padding: 10px 14px; background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border-strong);
      border-radius: var(--radius-lg); box-shadow: 0 6px 24px var(--shadow-modal-strong); font-size: 0.857rem;
    }
    header { display: flex; justify-content: space-between; align-items: center; font-weight: 600; }
    h3 { font-size: 1em; color: var(--fg-section-heading); margin: 10px 0 6px; }
    .row, .grid { display: flex; flex-wrap: wrap; gap: 6px; }
    .grid { margin-top: 6px; }
    button {
      font: inherit; color: var(--btn-fg); background: var(--btn-bg); border: 1px solid var(--btn-border);
      border-radius: var(--radius-md); padding: 3px 10px; cursor: pointer;
    }
    button[aria-pressed='true'] { background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg); }
    .x { border: none; background: none; color: var(--fg-muted); font-size: 16px; }
  `;
}
customElements.define('ov-column-settings', OvColumnSettings);
