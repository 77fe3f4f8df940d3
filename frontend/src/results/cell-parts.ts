// The children of a drawn cell, written over in place: a text stays its text
// node and a marked piece its element when only their words change, so a
// cell shown again for another sound makes no new nodes.

// A text, or an element holding a text.
export type Part = string | { tag: 'mark' | 'span'; className: string; text: string };

// Makes `parent`'s children exactly `parts`, in order.
export function writeParts(parent: HTMLElement, parts: readonly Part[]): void {
  let child = parent.firstChild;
  for (const p of parts) {
    if (typeof p === 'string') {
      if (child?.nodeType === Node.TEXT_NODE) {
        if ((child as Text).data !== p) (child as Text).data = p;
        child = child.nextSibling;
      } else parent.insertBefore(document.createTextNode(p), child);
      continue;
    }
    const e = child as HTMLElement | null;
    if (e?.nodeType === Node.ELEMENT_NODE && e.localName === p.tag && e.className === p.className) {
      if (e.textContent !== p.text) e.textContent = p.text;
      child = e.nextSibling;
    } else {
      const made = document.createElement(p.tag);
      made.className = p.className;
      if (p.text) made.textContent = p.text;
      parent.insertBefore(made, child);
    }
  }
  while (child) {
    const next: ChildNode | null = child.nextSibling;
    child.remove();
    child = next;
  }
}
