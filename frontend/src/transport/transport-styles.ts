// The transport panel's look: the full form (header, waveform with its
// cursor, selection and hover guide, seek bar, controls) and the one-line
// compact form.
import { css } from 'lit';

export const transportStyles = css`
  :host {
    display: flex; flex-direction: column; gap: 6px; padding: 8px 12px; box-sizing: border-box;
    background: var(--bg-chrome); border-top: 1px solid var(--border); --slider-width: 70px;
  }
  :host([compact]) { padding: 4px 12px; --slider-width: 56px; }
  .header { display: flex; gap: 8px; align-items: center; min-width: 0; }
  .name-block { display: flex; gap: 12px; align-items: baseline; min-width: 0; overflow: hidden; cursor: grab; user-select: none; }
  .name { font-weight: 600; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
  .meta { color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); white-space: nowrap; }
  .wave-row { position: relative; flex: 1; min-height: 60px; background: var(--wave-bg); border-radius: 4px; overflow: hidden; cursor: pointer; }
  .wave-row.clip-dragging { cursor: grabbing; }
  .wave { position: absolute; inset: 0; width: 100%; height: 100%; }
  .placeholder { position: absolute; inset: 8px; background: var(--bg-elevated); border-radius: 3px; opacity: 0.6; }
  .cursor { position: absolute; top: 0; bottom: 0; left: 0; width: 2px; background: var(--wave-cursor); box-shadow: 0 0 2px var(--wave-cursor-shadow); pointer-events: none; }
  .hover-guide { position: absolute; top: 0; bottom: 0; left: -10px; width: 1px; background: var(--wave-hover-guide); pointer-events: none; }
  .selection {
    position: absolute; top: 0; bottom: 0; background: var(--wave-selection-fill); pointer-events: none;
    border-left: 1px solid var(--wave-selection-bar); border-right: 1px solid var(--wave-selection-bar); box-sizing: border-box;
  }
  .selection.open-start { border-left: none; }
  .selection.open-end { border-right: none; }
  .selection[hidden], .cursor[hidden] { display: none; }
  .label {
    position: absolute; font-size: calc(10px * var(--text-scale, 1)); padding: 0 3px; border-radius: 2px; white-space: nowrap;
    background: var(--wave-selection-label-bg); color: var(--wave-selection-label-fg); font-variant-numeric: tabular-nums;
  }
  .label.start { top: 2px; left: 4px; }
  .label.end { bottom: 2px; right: 4px; }
  .label.length { top: 50%; left: 50%; transform: translate(-50%, -50%); background: var(--wave-selection-length-bg); color: var(--wave-selection-length-fg); }
  .label[hidden] { display: none; }
  .preparing { position: absolute; inset: 0; display: grid; place-items: center; pointer-events: none; }
  .spin { width: 18px; height: 18px; border: 2px solid var(--border-strong); border-top-color: var(--accent); border-radius: 50%; animation: spin 0.8s linear infinite; display: inline-block; }
  .spin.small { width: 10px; height: 10px; }
  @keyframes spin { to { transform: rotate(360deg); } }
  .seek { position: relative; height: 4px; background: var(--border); border-radius: 2px; cursor: pointer; flex: none; }
  .seek-fill { display: block; height: 100%; width: 0; background: var(--accent); border-radius: 2px; }
  .loop-mark { position: absolute; top: -2px; width: 2px; height: 8px; background: var(--wave-loop); }
  .controls { display: flex; align-items: center; gap: 6px; font-size: calc(12px * var(--text-scale, 1)); min-width: 0; }
  .centre { flex: 1; display: flex; align-items: center; gap: 8px; min-width: 0; }
  .centre .seek { flex: 1; min-width: 60px; }
  .centre .name-block { flex: 0 1 auto; max-width: 50%; }
  .centre .name { flex: 0 1 auto; min-width: 60px; }
  .centre .meta { flex: 0 100 auto; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
  button {
    display: inline-grid; place-items: center; padding: 0;
    width: 30px; height: 26px; border-radius: 4px; border: 1px solid var(--border); cursor: pointer; flex: none;
    background: var(--btn-bg); color: var(--fg-primary);
  }
  button:disabled { opacity: 0.4; cursor: default; }
  button.play:not(:disabled) { background: var(--accent); color: var(--fg-on-accent); border-color: var(--accent); }
  button.toggle[aria-pressed='true'] { color: var(--toggle-pressed-fg); border-color: var(--accent); background: var(--row-selected-bg); }
  .segments { display: inline-flex; align-items: center; gap: 4px; color: var(--fg-muted); font-variant-numeric: tabular-nums; }
  .segments button { width: 22px; height: 22px; }
  .time { font-variant-numeric: tabular-nums; color: var(--fg-muted); white-space: nowrap; }
  .spacer { flex: 1; }
  .group, .zoom { position: relative; display: inline-flex; align-items: center; gap: 4px; color: var(--fg-muted); }
  .icon, .zoom-icon, .seg-icon { display: inline-flex; }
  .icon.changed { color: var(--accent); }
  .readout { min-width: 36px; font-variant-numeric: tabular-nums; }
  .bubble {
    position: absolute; bottom: calc(100% + 4px); left: 50%; transform: translateX(-50%); padding: 1px 6px; border-radius: 3px;
    background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border); white-space: nowrap; pointer-events: none;
  }
  /* The zoom control sits on the panel's top edge: its readout opens below it, over the waveform. */
  .zoom .bubble { bottom: auto; top: calc(100% + 4px); z-index: 3; }
  wave-scrollbar { flex: none; }
`;
