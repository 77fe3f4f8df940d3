// The labelled progress line of long dialogs: label, bar and "current / total".
import { LitElement, css, html } from 'lit';

export class ProgressBar extends LitElement {
  static override properties = { current: { type: Number }, total: { type: Number }, label: {} };
  declare current: number;
  declare total: number;
  declare label: string;

  constructor() {
    super();
    this.current = 0;
    this.total = 0;
    this.label = '';
  }

  override render() {
    const known = this.total > 0;
    const pct = known ? Math.min(100, (this.current / this.total) * 100).toFixed(1) : '30';
    return html`<span class="label">${this.label}</span>
      <span class="track ${known ? '' : 'sweep'}"><span class="fill" style="width:${pct}%"></span></span>
      <span class="count">${known ? `${this.current.toLocaleString()} / ${this.total.toLocaleString()}` : '…'}</span>`;
  }

  static override styles = css`
    :host { display: flex; align-items: center; gap: 8px; font-size: 0.786rem; color: var(--fg-muted); }
    .label { flex: 0 1 auto; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .track { flex: 1; position: relative; height: 6px; background: var(--seek-track); border-radius: 3px; overflow: hidden; min-width: 60px; }
    .fill { position: absolute; left: 0; top: 0; bottom: 0; background: var(--accent); }
    .sweep .fill { animation: sweep 1.2s linear infinite; }
    @keyframes sweep { from { left: -30%; } to { left: 100%; } }
    .count { min-width: 60px; text-align: right; font-variant-numeric: tabular-nums; }
  `;
}
customElements.define('progress-bar', ProgressBar);
