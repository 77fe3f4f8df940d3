// The look of the DAW number grids, shared by the split confirmation and the
// settings tab (which renders without a shadow root of its own).
import { css } from 'lit';

export const stripFieldStyles = css`
  .strip-grid { display: grid; grid-template-columns: minmax(150px, auto) 1fr; gap: 6px 12px; align-items: center; }
  .strip-grid label { display: block; color: var(--fg-primary); }
  .strip-grid label.dim { color: var(--fg-muted); }
  .num-field { display: inline-flex; align-items: center; gap: 4px; }
  .pair { display: inline-flex; gap: 10px; }
  input.num {
    width: 72px; padding: 3px 6px; text-align: right; background: var(--btn-bg); color: var(--fg-primary);
    border: 1px solid var(--border); border-radius: 4px; font: inherit;
  }
  input.num.invalid { border-color: var(--rec); }
  input.num:disabled, select:disabled { opacity: 0.5; }
  .unit { color: var(--fg-muted); font-size: 0.786rem; min-width: 20px; }
  select.layout, select.target, select.stack {
    padding: 3px 6px; background: var(--btn-bg); color: var(--fg-primary); border: 1px solid var(--border); border-radius: 4px; font: inherit;
  }
  .field-error { color: var(--rec); font-size: 0.857rem; margin-top: 4px; }
`;
