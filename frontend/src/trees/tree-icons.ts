// Small line icons for tree rows, drawn in the current text colour so a
// node's colour mark is just its `color`; no icon font or emoji is needed.
import { svg } from 'lit';

const frame = (body: ReturnType<typeof svg>) =>
  svg`<svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.4"
    stroke-linejoin="round" stroke-linecap="round" aria-hidden="true">${body}</svg>`;

export const folderIcon = () => frame(svg`<path d="M1.5 4.5v8h13v-6.5h-7l-1.5-1.5z" />`);
export const collectionIcon = () => frame(svg`<rect x="2" y="2.5" width="12" height="11" rx="1.5" /><path d="M5 6h6M5 8.5h6M5 11h4" />`);
export const smartIcon = () => frame(svg`<path d="M8 1.8l1.6 4.1 4.1 1.6-4.1 1.6L8 13.2 6.4 9.1 2.3 7.5l4.1-1.6z" />`);
export const lockIcon = () => frame(svg`<rect x="3.5" y="7" width="9" height="6.5" rx="1" /><path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2" />`);
export const tagIcon = () => frame(svg`<path d="M1.8 2.5v5l6.5 6.5 5.2-5.2L7 2.3H2z" /><circle cx="4.8" cy="5.3" r="1" />`);
export const watchIcon = () => frame(svg`<path d="M1.5 8s2.4-4.5 6.5-4.5S14.5 8 14.5 8 12.1 12.5 8 12.5 1.5 8 1.5 8z" /><circle cx="8" cy="8" r="2" />`);
