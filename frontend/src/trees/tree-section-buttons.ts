// The small header buttons of the tree sections, shown in the left pane's
// section headers next to their titles.
import { css } from 'lit';

export const SECTION_BUTTON_CSS = css`
  :host { display: flex; align-items: center; gap: 2px; }
  .btn {
    background: transparent; color: var(--fg-muted); border: 1px solid transparent; border-radius: 4px;
    height: 20px; min-width: 20px; padding: 0 3px; cursor: pointer; font: inherit; font-size: calc(13px * var(--text-scale, 1)); line-height: 1;
  }
  .btn:hover { background: var(--bg-hover); color: var(--fg); }
  .btn[aria-pressed='true'] { color: var(--accent); border-color: var(--accent); }
`;

// A menu opens 2 px under the button that asked for it.
export function below(e: Event): { x: number; y: number } {
  const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
  return { x: r.left, y: r.bottom + 2 };
}
