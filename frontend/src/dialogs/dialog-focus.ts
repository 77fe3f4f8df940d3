// A dialog that opens takes the focus, so typing never reaches the page behind
// it; its panel holds the focus until the user moves on inside. Giving it back
// on close is the opener's part (the shell restores its focus zone).
import type { LitElement } from 'lit';

export async function takeFocus(host: LitElement, panelSelector = '.dialog'): Promise<void> {
  await host.updateComplete;
  const root = host.shadowRoot;
  if (!root || root.activeElement) return;
  const panel = root.querySelector<HTMLElement>(panelSelector);
  if (!panel) return;
  if (!panel.hasAttribute('tabindex')) panel.tabIndex = -1;
  panel.style.outline = 'none';
  panel.focus({ preventScroll: true });
}
