// The look shared by the window's dialogs.
import { css } from 'lit';

export const dialogStyles = css`
  .overlay { position: fixed; inset: 0; background: var(--overlay-modal); display: grid; place-items: center; z-index: 1500; }
  .dialog {
    width: 440px; max-width: calc(100vw - 40px); background: var(--bg-elevated); color: var(--fg-primary);
    border: 1px solid var(--border); border-radius: 8px; padding: 16px 18px; box-shadow: 0 6px 24px var(--shadow-modal-strong);
    display: flex; flex-direction: column; gap: 10px;
  }
  header { display: flex; justify-content: space-between; align-items: center; gap: 8px; }
  h2 { margin: 0; font-size: 1.071rem; }
  .x { background: none; border: none; color: var(--fg-muted); font-size: 18px; cursor: pointer; padding: 0 4px; }
  .message { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; }
  label { display: flex; flex-direction: column; gap: 4px; }
  input {
    padding: 6px 8px; background: var(--btn-bg); color: var(--fg-primary); border: 1px solid var(--border);
    border-radius: 4px; font: inherit;
  }
  input:focus { outline: none; border-color: var(--accent); }
  .error { color: var(--rec); min-height: 1.2em; font-size: 0.857rem; }
  footer { display: flex; justify-content: flex-end; gap: 8px; margin-top: 6px; }
  button.btn {
    padding: 6px 14px; border-radius: 4px; border: 1px solid var(--border); background: var(--btn-bg);
    color: var(--fg-primary); cursor: pointer; font: inherit;
  }
  button.primary { background: var(--accent); border-color: var(--accent); color: var(--fg-on-accent); }
  button.danger { background: var(--rec); border-color: var(--rec); color: #fff; }
  button:disabled { opacity: 0.5; cursor: default; }
  .toggle[aria-pressed='true'] { border-color: var(--accent); color: var(--toggle-pressed-fg); }
  .toggle.warning[aria-pressed='true'] { border-color: var(--warning-accent); color: var(--warning-accent); }
`;
