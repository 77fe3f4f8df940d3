// What every modal dialog of the window shares: it counts as an open modal
// while attached, sees key presses first (window, capture phase; never during
// an input-method composition), answers once, and an overlay click cancels only
// when the press started on the overlay. `openModal` attaches one to the body
// and gives the focus back when it answers.
import { LitElement } from 'lit';
import { registerModal, unregisterModal } from '../core/modal';
import { rememberFocus, restoreFocus } from '../core/focus';

// Open modal elements, the newest last: only the newest one takes keys, so
// Escape in a box opened over another closes that box alone.
const stack: LitElement[] = [];

// Dialogs that listen on the window themselves leave keys alone while one of
// these is open over them.
export const modalElementOpen = (): boolean => stack.length > 0;

export abstract class ModalElement<R> extends LitElement {
  private answered = false;
  private pressedOnOverlay = false;
  resolveWith: (result: R) => void = () => {};

  // Handles a key press; true when the dialog took it.
  protected abstract onKey(e: KeyboardEvent): boolean;

  override connectedCallback(): void {
    super.connectedCallback();
    registerModal();
    stack.push(this);
    window.addEventListener('keydown', this.keyListener, true);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.keyListener, true);
    const at = stack.indexOf(this);
    if (at >= 0) stack.splice(at, 1);
    unregisterModal();
    super.disconnectedCallback();
  }

  private keyListener = (e: KeyboardEvent) => {
    if (e.isComposing || e.keyCode === 229 || stack[stack.length - 1] !== this) return;
    if (this.onKey(e)) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  };

  // The first answer wins; the element leaves the page.
  answer(result: R): void {
    if (this.answered) return;
    this.answered = true;
    this.remove();
    this.resolveWith(result);
  }

  protected overlayDown = (e: MouseEvent) => {
    this.pressedOnOverlay = e.target === e.currentTarget;
  };

  protected overlayUp(e: MouseEvent, cancel: () => void): void {
    if (this.pressedOnOverlay && e.target === e.currentTarget) cancel();
    this.pressedOnOverlay = false;
  }
}

export function openModal<R, E extends ModalElement<R>>(tag: string, setup: (el: E) => void): Promise<R> {
  const opener = rememberFocus();
  return new Promise<R>((resolve) => {
    const el = document.createElement(tag) as E;
    setup(el);
    el.resolveWith = (r) => {
      restoreFocus(opener);
      resolve(r);
    };
    document.body.appendChild(el);
  });
}
