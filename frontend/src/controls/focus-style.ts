// No browser focus outline anywhere in a control; controls that take keyboard
// focus draw their own ring when the keyboard put it there.
import { css } from 'lit';

export const focusStyle = css`
  :host, :host * { outline: none; }
  :focus-visible { outline: 2px solid var(--accent); outline-offset: -2px; }
`;
