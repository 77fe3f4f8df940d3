// Walks of the composed tree (across shadow roots and slots) that the focus
// zones need: which dialog or popup holds a node, which fields are text
// fields, and the next element Tab reaches inside a dialog.

// Elements that take the keyboard while open; the focus zones leave them alone.
const OVERLAYS = new Set([
  'OV-CONFIRM-DIALOG', 'OV-INPUT-DIALOG', 'OV-COLUMN-SETTINGS', 'OV-SEARCH-CONFIG-POPUP', 'OV-MENU', 'OV-CONTEXT-MENU',
  'STATUS-OVERLAY', 'OV-INFO-POPUP',
]);

function isOverlay(el: Element): boolean {
  const tag = el.tagName;
  if (OVERLAYS.has(tag) || tag.endsWith('-DIALOG')) return true;
  const role = el.getAttribute('role');
  return role === 'dialog' || role === 'alertdialog' || role === 'menu';
}

// The outermost dialog, popup or menu on an event path (innermost first), or null.
export function overlayIn(path: readonly EventTarget[]): Element | null {
  let found: Element | null = null;
  for (const n of path) if (n instanceof Element && isOverlay(n)) found = n;
  return found;
}

export function isTextField(el: Element | null | undefined): boolean {
  if (!el) return false;
  if ((el as HTMLElement).isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && !['checkbox', 'radio', 'range', 'button', 'submit', 'reset', 'color', 'file'].includes((el as HTMLInputElement).type);
}

// The focused element itself, looked up through open shadow roots.
export function deepActiveElement(): HTMLElement | null {
  let el = document.activeElement as HTMLElement | null;
  while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement as HTMLElement;
  return el;
}

function tabbable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled || el.inert || el.closest('[inert]')) return false;
  if (el.tagName === 'INPUT' && (el as HTMLInputElement).type === 'hidden') return false;
  return el.getClientRects().length > 0;
}

// Every element Tab may reach inside `root`, in the order they are drawn.
export function tabbablesIn(root: Element): HTMLElement[] {
  const out: HTMLElement[] = [];
  const walk = (el: Element) => {
    if (el instanceof HTMLElement && el !== root && tabbable(el)) out.push(el);
    if (el.shadowRoot) {
      for (const c of el.shadowRoot.children) walk(c);
    } else if (el instanceof HTMLSlotElement) {
      const assigned = el.assignedElements({ flatten: true });
      for (const c of assigned.length ? assigned : [...el.children]) walk(c);
    } else {
      for (const c of el.children) walk(c);
    }
  };
  walk(root);
  return out;
}

// Where Tab (or Shift+Tab) goes from `from` inside `root`, wrapping at the ends.
export function nextTabbable(root: Element, from: Element | null, backwards: boolean): HTMLElement | null {
  const all = tabbablesIn(root);
  if (all.length === 0) return null;
  const at = from ? all.findIndex((el) => el === from || el.contains(from) || el.shadowRoot?.contains(from)) : -1;
  if (at < 0) return backwards ? all[all.length - 1]! : all[0]!;
  return all[(at + (backwards ? all.length - 1 : 1)) % all.length]!;
}
