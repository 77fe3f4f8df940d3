// Keeps toasts clear of the transport's controls: while the transport is
// shown along the bottom of the window, the page-wide property
// `--toast-clearance` holds the height it takes from the bottom edge, and the
// toast host stands that much higher.
import type { ReactiveController, ReactiveControllerHost } from 'lit';

export const TOAST_CLEARANCE = '--toast-clearance';

// Pixels from a box's top to the window's bottom when the box reaches down to
// within `slack` px of that bottom; 0 otherwise (hidden, or placed elsewhere).
export function clearanceFor(box: { top: number; bottom: number; height: number }, windowHeight: number, slack = 40): number {
  if (box.height <= 0 || box.bottom < windowHeight - slack) return 0;
  return Math.max(0, Math.round(windowHeight - box.top));
}

export class ToastClearance implements ReactiveController {
  private observer: ResizeObserver | null = null;

  constructor(private readonly host: ReactiveControllerHost & HTMLElement, private readonly root: HTMLElement = document.documentElement) {
    host.addController(this);
  }

  hostConnected(): void {
    this.observer = new ResizeObserver(() => this.update());
    this.observer.observe(this.host);
    window.addEventListener('resize', this.update);
    this.update();
  }

  hostDisconnected(): void {
    this.observer?.disconnect();
    this.observer = null;
    window.removeEventListener('resize', this.update);
    this.root.style.removeProperty(TOAST_CLEARANCE);
  }

  private update = (): void => {
    const px = clearanceFor(this.host.getBoundingClientRect(), window.innerHeight);
    this.root.style.setProperty(TOAST_CLEARANCE, `${px}px`);
  };
}
