// The strip of toggle badges above the result list that narrows searches by
// format, channels, bit depth, sample rate, loop, length and rating. It only
// reports the new state; the shell owns it.
import { css, html, LitElement } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import '../controls/ov-badge';
import {
  FORMAT_TABLE, fullFormatFilter, isFormatFilterInactive, itemLabel, soloItem, toggleItem, withItems,
  type FormatCategory, type FormatFilterState,
} from './format-filter';

export class FormatFilterBar extends LitElement {
  static override properties = { filter: { attribute: false }, lineStarts: { state: true } };
  declare filter: FormatFilterState;
  declare lineStarts: Set<number>;
  private resizer: ResizeObserver | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.filter = fullFormatFilter();
    this.lineStarts = new Set([0]);
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.resizer = new ResizeObserver(() => this.measureLines());
    this.resizer.observe(this);
  }

  override disconnectedCallback(): void {
    this.resizer?.disconnect();
    this.resizer = null;
    super.disconnectedCallback();
  }

  private send(next: FormatFilterState): void {
    emit(this, 'filter-changed', next);
  }

  private onBadge(e: MouseEvent, c: FormatCategory, item: string): void {
    this.send(e.ctrlKey || e.metaKey ? soloItem(this.filter, c, item) : toggleItem(this.filter, c, item));
  }

  // A separator goes before every group that does not start a visual line.
  private measureLines(): void {
    const groups = [...this.renderRoot.querySelectorAll<HTMLElement>('.group')];
    const starts = new Set<number>();
    let lastTop: number | null = null;
    groups.forEach((g, i) => {
      const top = g.offsetTop;
      if (lastTop === null || top > lastTop + 2) starts.add(i);
      lastTop = top;
    });
    if ([...starts].join() !== [...this.lineStarts].join()) this.lineStarts = starts;
  }

  override updated(): void {
    this.measureLines();
  }

  override render() {
    const f = this.filter;
    return html`<div class="bar">
      ${FORMAT_TABLE.map((t, i) => html`<div class="group ${this.lineStarts.has(i) ? '' : 'sep'}" data-cat=${t.key}>
        <span class="label" title=${msg('ダブルクリックでこの項目をリセット', { id: 'format-filter.cat-reset-tip' })}
          @dblclick=${() => this.send(withItems(f, t.key, t.items))}>${t.label()}</span>
        ${t.items.map((item) => {
          const on = f[t.key]?.includes(item) ?? true;
          return html`<ov-badge class="badge" ?off=${!on} aria-pressed=${on} data-item=${item}
            @click=${(e: MouseEvent) => this.onBadge(e, t.key, item)}>${itemLabel(t.key, item)}</ov-badge>`;
        })}
      </div>`)}
      <button class="reset" ?disabled=${isFormatFilterInactive(f)} @click=${() => this.send(fullFormatFilter())}>
        ${msg('すべてのフィルタをリセット', { id: 'format-filter.reset-all' })}</button>
    </div>`;
  }

  static override styles = css`
    :host { display: block; padding: 4px 8px; background: var(--bg-chrome); border-bottom: 1px solid var(--border); }
    .bar { display: flex; flex-wrap: wrap; align-items: center; gap: 4px 10px; font-size: calc(11px * var(--text-scale, 1)); }
    .group { position: relative; display: inline-flex; flex-wrap: wrap; align-items: center; gap: 3px; max-width: 100%; }
    /* Drawn in the gap, taking no width: a separator that moved the groups
       would change which group starts a line, and so itself, for ever. */
    .group.sep::before { content: ''; position: absolute; left: -5px; top: 3px; bottom: 3px; border-left: 1px solid var(--border); }
    .label { color: var(--fg-muted); margin-right: 2px; cursor: default; user-select: none; white-space: nowrap; }
    .reset {
      margin-left: auto; padding: 1px 8px; border-radius: 4px; border: 1px solid var(--border); background: var(--bg-input);
      color: var(--fg); font: inherit; cursor: pointer;
    }
    .reset:disabled { opacity: 0.5; cursor: default; }
  `;
}
customElements.define('format-filter-bar', FormatFilterBar);
