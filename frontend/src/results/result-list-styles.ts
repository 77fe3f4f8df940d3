// The result list's look: a sticky header, absolutely placed rows, and the
// marks, spinners, lines and ghosts of its gestures.
import { css } from 'lit';
import { spinnerRingStyle } from '../controls/mark-styles';

export const resultListStyles = [spinnerRingStyle, css`
  :host { display: flex; flex-direction: column; min-height: 0; min-width: 0; position: relative; }
  .scroller { flex: 1; overflow: auto; position: relative; outline: none; }
  /* The ring is the list's own (keyboard-ring.ts), not the browser's guess. */
  :host([keyboard-focus]) .scroller:focus { box-shadow: inset 0 0 0 2px var(--accent); }
  /* The page's scrollbar style does not reach into a shadow root, and the
     window's own overlay scrollbars show only while scrolling: a row wider
     than the list would give no sign that more lies to the right. */
  .scroller::-webkit-scrollbar { width: 12px; height: 12px; }
  .scroller::-webkit-scrollbar-track { background: var(--scrollbar-track); }
  .scroller::-webkit-scrollbar-thumb { background: var(--scrollbar-thumb); border: 2px solid var(--bg-app); border-radius: 6px; }
  .scroller::-webkit-scrollbar-thumb:hover { background: var(--scrollbar-thumb-hover); }
  .scroller::-webkit-scrollbar-corner { background: transparent; }
  .header {
    position: sticky; top: 0; z-index: 2; display: grid; height: 20px; align-items: center; min-width: 100%;
    background: var(--bg-chrome); border-bottom: 1px solid var(--border);
    font-size: calc(11px * var(--text-scale, 1)); color: var(--fg-muted); user-select: none;
  }
  .header .cell { position: relative; height: 100%; line-height: 20px; }
  .header .sortable { cursor: pointer; }
  .header .sortable:hover { color: var(--fg-primary); }
  .grip { position: absolute; top: 0; right: 0; width: 6px; height: 100%; cursor: col-resize; }
  .grip:hover { background: var(--border-strong); }
  .body { position: relative; min-width: 100%; }
  .row {
    position: absolute; left: 0; right: 0; top: 0; display: grid; align-items: center;
    border-bottom: 1px solid var(--grid-line); cursor: default; contain: strict;
    font-size: calc(12px * var(--text-scale, 1));
  }
  .row:hover { background: var(--row-hover-bg); }
  .row.selected { background: var(--row-selected-bg); }
  .row.current { box-shadow: inset 2px 0 0 var(--accent); }
  .row.playing .name { color: var(--accent); }
  /* Dimmed by a colour that still reads at 4.5:1; a hit keeps the full text colour on its mark. */
  .row.grey { color: var(--fg-played, var(--fg-muted)); }
  .row.grey .wavecell, .row.grey .mark { opacity: 0.5; }
  .row.grey mark.hit { color: var(--fg-primary); }
  .row.checked .name { color: var(--check-color); }
  .mark { display: inline-block; width: 1.1em; height: 1.1em; line-height: 1.1em; margin-right: 5px; vertical-align: -0.2em;
    text-align: center; cursor: pointer; border-radius: 3px; box-shadow: inset 0 0 0 1px var(--border); }
  .mark.on { box-shadow: none; color: var(--check-color); font-weight: 700; }
  .cell { padding: 0 8px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
  .cell.right { text-align: right; font-variant-numeric: tabular-nums; }
  .cell.center { text-align: center; }
  .cell.missing { color: var(--fg-muted); opacity: 0.6; }
  .stars { color: var(--star-fill); letter-spacing: 1px; }
  .wavecell { padding: 3px 8px; height: 100%; box-sizing: border-box; }
  canvas.wave { width: 100%; height: 100%; display: block; }
  .wavecell .spinner { margin: 7px auto; }
  mark.hit { background: var(--search-hit-bg); color: inherit; border-radius: 2px; }
  .empty { position: absolute; top: 60px; left: 0; right: 0; text-align: center; color: var(--fg-muted); }
  .drop-line { position: absolute; top: 0; height: 20px; width: 2px; background: var(--accent); z-index: 3; pointer-events: none; }
  .row-line { position: absolute; left: 0; right: 0; height: 2px; margin-top: -1px; background: var(--accent); z-index: 3; pointer-events: none; }
  .number { color: var(--fg-muted); }
  .grip-cell { cursor: grab; }
  .rgrip { float: left; opacity: 0.5; letter-spacing: -2px; }
  .score { margin-left: 6px; font-size: 0.9em; color: var(--fg-muted); }
  .ghost {
    position: absolute; z-index: 4; pointer-events: none; padding: 2px 8px; border-radius: 4px;
    background: var(--bg-elevated); border: 1px solid var(--border-strong); font-size: 11px; color: var(--fg-primary);
  }
`];
