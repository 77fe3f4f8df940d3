// A dialog kept closed in its owner's tree, its code loaded the first time it
// opens: the element already in place takes the code up (it is upgraded, with
// the properties and listeners its owner gave it), draws once, then opens.
import type { LitElement } from 'lit';

export async function openInPlace<D extends LitElement>(load: () => Promise<unknown>, dialog: () => D | null, open: (d: D) => Promise<void>): Promise<void> {
  await load();
  const d = dialog();
  if (!d) return;
  await d.updateComplete;
  await open(d);
}
