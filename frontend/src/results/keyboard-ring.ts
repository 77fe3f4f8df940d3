// The list's focus ring, shown while the keyboard works it: Tab brought the
// focus there (the shell moves it from code, which a browser need not count as
// keyboard focus: WebKit draws no ring then) or a key was pressed in it. A
// press of the pointer or the focus leaving takes the ring away.
import type { ReactiveController, ReactiveControllerHost } from 'lit';

export const KEYBOARD_RING_ATTRIBUTE = 'keyboard-focus';

export class KeyboardRing implements ReactiveController {
  constructor(private readonly host: ReactiveControllerHost & HTMLElement) {
    host.addController(this);
  }

  hostConnected(): void {
    this.host.addEventListener('keydown', this.show);
    this.host.addEventListener('pointerdown', this.hide, true);
    this.host.addEventListener('focusout', this.hide);
  }

  hostDisconnected(): void {
    this.host.removeEventListener('keydown', this.show);
    this.host.removeEventListener('pointerdown', this.hide, true);
    this.host.removeEventListener('focusout', this.hide);
  }

  readonly show = (): void => {
    this.host.toggleAttribute(KEYBOARD_RING_ATTRIBUTE, true);
  };
  private readonly hide = (): void => this.host.removeAttribute(KEYBOARD_RING_ATTRIBUTE);
}
