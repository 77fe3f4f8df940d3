// Focus recovery around dialogs: focus goes back to where it was, or the shell
// is told (ov-focus-orphaned) when that element has left the page.
export function rememberFocus(): Element | null {
  let el: Element | null = document.activeElement;
  while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
  return el;
}

export function restoreFocus(el: Element | null): void {
  if (el && el.isConnected && el instanceof HTMLElement) {
    el.focus({ preventScroll: true });
    return;
  }
  window.dispatchEvent(new Event('ov-focus-orphaned'));
}
