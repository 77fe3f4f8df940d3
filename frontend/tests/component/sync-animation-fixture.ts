// Renders elements with the synchronised animation, for the component test.
import { html, render } from 'lit';
import { syncAnimation, type SyncKind } from '../../src/core/sync-animation';

export function show(host: HTMLElement, kind: SyncKind | null): void {
  render(html`<span ${syncAnimation(kind)}></span>`, host);
}

export function clear(host: HTMLElement): void {
  render(html``, host);
}
