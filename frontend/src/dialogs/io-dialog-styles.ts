// The look of the library bundle and collection file dialogs: a tall modal
// with a table body and a footer carrying the status and the run buttons.
import { css } from 'lit';

export const ioDialogStyles = css`
  .overlay { position: fixed; inset: 0; background: var(--overlay-modal); display: grid; place-items: center; z-index: 1500; }
  .dialog {
    width: min(58em, calc(100vw - 32px)); height: 680px; max-height: 85vh; display: flex; flex-direction: column;
    background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border-strong); border-radius: var(--radius-lg, 8px);
    box-shadow: 0 6px 24px var(--shadow-modal-strong); font-size: 0.857rem;
  }
  header { display: flex; justify-content: space-between; align-items: center; padding: 10px 14px; border-bottom: 1px solid var(--border); }
  h2 { margin: 0; font-size: 1rem; }
  .x { border: none; background: none; color: var(--fg-muted); font-size: 18px; cursor: pointer; }
  .body { flex: 1; min-height: 0; display: flex; flex-direction: column; gap: 8px; padding: 10px 14px; }
  .row { display: flex; align-items: center; gap: 6px; flex-wrap: wrap; }
  .guide { margin: 0; color: var(--fg-muted); }
  .table-wrap { flex: 1; min-height: 0; overflow: auto; border: 1px solid var(--border); border-radius: 4px; }
  table { border-collapse: collapse; table-layout: fixed; width: 100%; }
  th, td { text-align: left; padding: 3px 6px; border-bottom: 1px solid var(--grid-line, var(--border)); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  th { position: sticky; top: 0; background: var(--bg-elevated); font-weight: 600; color: var(--fg-muted); z-index: 1; }
  th.check, td.check { width: 28px; }
  td { height: 24px; }
  input[type='checkbox'] { margin: 0; vertical-align: middle; }
  select.precision { max-width: 24em; }
  th.resizable { position: sticky; }
  .grip { position: absolute; top: 0; right: 0; width: 6px; height: 100%; cursor: col-resize; }
  .num { text-align: right; font-variant-numeric: tabular-nums; }
  .empty { color: var(--fg-muted); padding: 14px; text-align: center; }
  tr.disabled td { color: var(--fg-muted); }
  input.text {
    padding: 4px 6px; background: var(--bg-search, var(--btn-bg)); color: var(--fg-primary); border: 1px solid var(--btn-border, var(--border));
    border-radius: 4px; font: inherit; min-width: 0;
  }
  input.grow { flex: 1; }
  td input.text { width: 100%; box-sizing: border-box; }
  .cell-with-btn { display: flex; gap: 4px; align-items: center; }
  select { padding: 3px 6px; background: var(--btn-bg); color: var(--fg-primary); border: 1px solid var(--border); border-radius: 4px; font: inherit; }
  .btn {
    padding: 4px 12px; border-radius: 4px; border: 1px solid var(--btn-border, var(--border)); background: var(--btn-bg); color: var(--btn-fg, var(--fg-primary));
    cursor: pointer; font: inherit; white-space: nowrap;
  }
  .btn.small { padding: 2px 8px; }
  .btn.primary { background: var(--accent); border-color: var(--accent); color: var(--fg-on-accent); }
  .btn:disabled { opacity: 0.5; cursor: default; }
  .toggle[aria-pressed='true'] { background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg); }
  .toggle.warning[aria-pressed='true'] { background: var(--btn-bg); border-color: var(--warning-accent); color: var(--warning-accent); }
  .warn-box { border: 1px solid var(--warning-accent); color: var(--warning-accent); border-radius: 4px; padding: 6px 8px; white-space: pre-wrap; }
  footer { display: flex; align-items: center; gap: 8px; padding: 10px 14px; border-top: 1px solid var(--border); }
  .status { flex: 1; min-width: 0; display: flex; flex-direction: column; }
  .status span { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
  .tone-error, .line-error { color: var(--rec); }
  .tone-matched { color: var(--accent-bright, var(--accent)); }
  .tone-attention { color: var(--warning-accent); }
  .tone-done { color: var(--success, #3fb950); }
  .mark { display: inline-block; width: 8px; height: 8px; border-radius: 2px; margin-right: 4px; vertical-align: middle; }
  .icon { display: inline-flex; vertical-align: middle; margin-right: 4px; color: var(--fg-muted); }
  progress-bar { min-width: 0; }
`;
