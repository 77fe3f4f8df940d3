// The transport's glyphs as small inline drawings in the text colour
// (the window's fonts lack several of the symbols), hidden from screen readers.
import { svg, html, type TemplateResult } from 'lit';

const icon = (body: TemplateResult, size = 14) =>
  html`<svg width=${size} height=${size} viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.5"
    stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

export const icons = {
  play: icon(svg`<path d="M4.5 3v10l8-5z" fill="currentColor" stroke="none"/>`),
  stop: icon(svg`<rect x="4" y="4" width="8" height="8" rx="1" fill="currentColor" stroke="none"/>`),
  similar: icon(svg`<path d="M1.5 6c1.5-2 3-2 4.5 0s3 2 4.5 0 3-2 4 0M1.5 10.5c1.5-2 3-2 4.5 0s3 2 4.5 0 3-2 4 0"/>`),
  loop: icon(svg`<path d="M3 9V7a3 3 0 0 1 3-3h6.5M10.5 2l2 2-2 2M13 7v2a3 3 0 0 1-3 3H3.5M5.5 14l-2-2 2-2"/>`),
  autoPlay: icon(svg`<path d="M2 3v10l6-5z" fill="currentColor" stroke="none"/><path d="M10 4l3.5 4L10 12"/>`),
  continuous: icon(svg`<path d="M2 4h8M2 8h8M2 12h5"/><path d="M11 9.5v5l3.5-2.5z" fill="currentColor" stroke="none"/>`),
  locate: icon(svg`<circle cx="8" cy="8" r="4.5"/><circle cx="8" cy="8" r="1.2" fill="currentColor"/><path d="M8 1v2.5M8 12.5V15M1 8h2.5M12.5 8H15"/>`),
  zoom: icon(svg`<circle cx="7" cy="7" r="4.5"/><path d="M10.5 10.5 14 14M5 7h4M7 5v4"/>`, 13),
  volume: icon(svg`<path d="M2.5 6h2.5l3.5-3v10L5 10H2.5z" fill="currentColor" stroke="none"/><path d="M11 5.5a3.5 3.5 0 0 1 0 5M12.8 3.5a6 6 0 0 1 0 9"/>`),
  speed: icon(svg`<circle cx="8" cy="9" r="5.5"/><path d="M8 9l3-3M8 2v1"/>`),
  segments: icon(svg`<path d="M1.5 8c1-3 2-3 3 0s2 3 3 0"/><rect x="9" y="4" width="5.5" height="8" rx="1"/>`),
  compact: icon(svg`<path d="M3 6h10M3 10h10"/><path d="M6 1.5 8 4l2-2.5M6 14.5 8 12l2 2.5"/>`),
  expand: icon(svg`<path d="M3 8h10"/><path d="M6 4 8 1.5 10 4M6 12l2 2.5 2-2.5"/>`),
  prev: icon(svg`<path d="M10 3.5 5.5 8l4.5 4.5"/>`, 12),
  next: icon(svg`<path d="M6 3.5 10.5 8 6 12.5"/>`, 12),
};
