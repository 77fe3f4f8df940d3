// Two small pieces many views draw alike, from the theme's tokens: the
// spinner ring of something still coming, and a node's colour mark over the
// top-left corner of its icon (the icon's box is the containing block).
import { css } from 'lit';

export const spinnerRingStyle = css`
  .spinner {
    display: block; box-sizing: border-box; width: var(--spinner-size); height: var(--spinner-size);
    border: 2px solid var(--spinner-color); border-top-color: transparent; border-radius: 50%;
    animation: spinner-ring 0.7s linear infinite;
  }
  @keyframes spinner-ring { to { transform: rotate(360deg); } }
  @media (prefers-reduced-motion: reduce) { .spinner { animation: none; } }
`;

export const colorMarkStyle = css`
  .mark {
    position: absolute; left: -3px; top: -2px; box-sizing: border-box;
    width: var(--color-mark-size, 7px); height: var(--color-mark-size, 7px); border-radius: 2px;
    border: 1px solid var(--color-mark-ring); outline: 0.5px solid var(--border-strong); pointer-events: none;
  }
`;
