// The row both chip lists draw: the first `max` chips, then a "+N" chip whose
// floating panel holds the rest (see ChipOverflow).
import { css, html, nothing, type TemplateResult } from 'lit';
import { isMarkColor } from '../core/colors';
import { colorMarkStyle } from '../controls/mark-styles';
import type { ChipOverflow } from './chip-overflow';

export function chipRow(overflow: ChipOverflow, chips: readonly TemplateResult[], max: number,
  moreLabel: (n: number) => { aria: string; title: string }) {
  const limit = Math.max(0, Math.floor(max));
  const shown = chips.slice(0, limit);
  const rest = chips.slice(limit);
  if (!rest.length) return html`${shown}`;
  const label = moreLabel(rest.length);
  return html`${shown}<span class="more" tabindex="0" role="button" aria-label=${label.aria} title=${label.title}
      aria-expanded=${overflow.at ? 'true' : 'false'}
      @pointerenter=${(e: Event) => overflow.open(e.currentTarget as Element)} @pointerleave=${() => overflow.leave()}
      @focus=${(e: Event) => overflow.open(e.currentTarget as Element)} @blur=${() => overflow.leave()}>+${rest.length}</span>
    ${overflow.at
      ? html`<div class="more-panel" role="group" aria-label=${label.aria} style="left:${overflow.at.left}px;top:${overflow.at.top}px"
          @pointerenter=${() => overflow.keep()} @pointerleave=${() => overflow.leave()}>${rest}</div>`
      : nothing}`;
}

// A name, in italics with a warning sign when its node is gone.
export const chipName = (name: string, broken: boolean | undefined) =>
  broken ? html`<span class="broken">${name} ⚠</span>` : html`<span class="name">${name}</span>`;

// A tag's path with its ancestors muted.
export function tagPathLabel(label: string, broken: boolean | undefined) {
  if (broken) return chipName(label, true);
  const parts = label.split(' / ');
  const last = parts.pop() ?? '';
  return html`${parts.map((p) => html`<span class="ancestor">${p} / </span>`)}<span class="name">${last}</span>`;
}

export const colorMark = (color: string | null) =>
  isMarkColor(color) ? html`<span class="mark" style="background:${color}"></span>` : nothing;

export const chipRowStyles = [colorMarkStyle, css`
  :host { display: inline-flex; align-items: center; gap: 4px; min-width: 0; }
  .broken { font-style: italic; }
  .ancestor { color: var(--fg-muted); }
  .kind { position: relative; display: inline-flex; margin-right: 3px; color: var(--fg-muted); }
  .more {
    flex: none; display: inline-flex; align-items: center; height: var(--chip-h, 22px); padding: 0 7px; box-sizing: border-box;
    border-radius: var(--radius-pill); background: var(--chip-scope-bg); color: var(--fg-muted); font-size: 0.786rem; cursor: default;
  }
  .more:focus-visible { outline: 2px solid var(--accent); outline-offset: -2px; }
  .more-panel {
    position: fixed; z-index: var(--menu-z, 10001); max-width: 320px; box-sizing: border-box; display: flex; flex-wrap: wrap; gap: 4px;
    padding: 6px; background: var(--menu-bg); border: 1px solid var(--border-strong); border-radius: var(--radius-md);
    box-shadow: 0 6px 24px var(--shadow-modal-soft);
  }
`];
