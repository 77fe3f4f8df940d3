// The one way the window opens a dialog on request: its code is imported the
// first time it is needed, then it opens where it lives.
// - in place: an element kept closed in its owner's tree (with the properties
//   and listeners its owner gave it) takes the code up, draws once, then opens;
// - on the body: a new element is set up and placed on the page body, and
//   taken away again when it closes if asked;
// - modal: a box that answers once (see modal-element), its answer returned.
import type { LitElement } from 'lit';
import { openModal, type ModalElement } from './modal-element';

export type DialogPlace<D extends LitElement, R> =
  | { kind: 'in-place'; find: () => D | null; open: (d: D) => Promise<R> }
  | { kind: 'body'; tag: string; setup: (d: D) => void; removeOnClose: boolean }
  | { kind: 'modal'; tag: string; setup: (d: D) => void };

// `place` may be read off the loaded module (a setup the module exports).
// null when nothing answered: an in-place dialog not on the page, or one placed on the body.
export async function showDialog<D extends LitElement, R = void, M = unknown>(
  load: () => Promise<M>, where: DialogPlace<D, R> | ((module: M) => DialogPlace<D, R>)): Promise<R | null> {
  const module = await load();
  const place = typeof where === 'function' ? where(module) : where;
  switch (place.kind) {
    case 'in-place': {
      const d = place.find();
      if (!d) return null;
      await d.updateComplete;
      return place.open(d);
    }
    case 'body': {
      const d = document.createElement(place.tag) as D;
      if (place.removeOnClose) d.addEventListener('dialog-closed', () => d.remove());
      place.setup(d);
      document.body.appendChild(d);
      return null;
    }
    case 'modal':
      return openModal<R, ModalElement<R>>(place.tag, place.setup as unknown as (el: ModalElement<R>) => void);
  }
}
