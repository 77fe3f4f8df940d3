// Opening a dialog kept in its owner's tree: its code is loaded before the
// element is looked up (the element is upgraded by that load), and the dialog
// opens only after it has drawn once.
import { describe, expect, test } from 'vitest';
import type { LitElement } from 'lit';
import { showDialog } from '../../src/dialogs/show-dialog';

function harness(present: boolean) {
  const steps: string[] = [];
  let drawn!: () => void;
  const element = { updateComplete: new Promise<boolean>((r) => (drawn = () => (steps.push('drawn'), r(true)))) } as unknown as LitElement;
  const opening = showDialog<LitElement, string>(
    () => (steps.push('load'), Promise.resolve()),
    { kind: 'in-place', find: () => (steps.push('find'), present ? element : null), open: async () => (steps.push('open'), 'opened') },
  );
  return { steps, drawn: () => drawn(), opening };
}

describe('a dialog opened in place', () => {
  test('loads, finds, waits for its first drawing, then opens', async () => {
    const h = harness(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(h.steps).toEqual(['load', 'find']);
    h.drawn();
    await expect(h.opening).resolves.toBe('opened');
    expect(h.steps).toEqual(['load', 'find', 'drawn', 'open']);
  });

  test('not on the page: nothing opens and nothing answers', async () => {
    const h = harness(false);
    await expect(h.opening).resolves.toBeNull();
    expect(h.steps).toEqual(['load', 'find']);
  });
});
