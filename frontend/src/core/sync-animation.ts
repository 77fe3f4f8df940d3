// Status lamps and spinners move in step: every one starts at time 0 of the
// document timeline, so two lamps on screen blink together. Nothing moves
// when the user prefers reduced motion. A spinner may begin to turn a moment
// after it is shown: starting an animation costs the page a frame's work,
// which a search that ends at once should not wait behind.
import { nothing } from 'lit';
import { AsyncDirective, directive, PartType, type ElementPart, type PartInfo } from 'lit/async-directive.js';

export type SyncKind = 'lamp' | 'spinner';

const KEYFRAMES: Record<SyncKind, { frames: Keyframe[]; options: KeyframeAnimationOptions }> = {
  lamp: {
    frames: [{ opacity: 0.3, offset: 0 }, { opacity: 1, offset: 0.5 }, { opacity: 0.3, offset: 1 }],
    options: { duration: 1200, easing: 'ease-in-out', iterations: Infinity },
  },
  spinner: {
    frames: [{ transform: 'rotate(0deg)' }, { transform: 'rotate(360deg)' }],
    options: { duration: 700, easing: 'linear', iterations: Infinity },
  },
};

const reducedMotion = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

class SyncAnimation extends AsyncDirective {
  private element: Element | null = null;
  private kind: SyncKind | null = null;
  private running: Animation | null = null;
  private after = 0;
  private timer = 0;

  constructor(part: PartInfo) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('syncAnimation belongs on an element');
  }

  // null: not animated (a lamp that is only shown, a glyph that is not busy).
  // `afterMs`: how long the element is shown still before it moves.
  render(_kind: SyncKind | null, _afterMs = 0) {
    return nothing;
  }

  override update(part: ElementPart, [kind, afterMs = 0]: [SyncKind | null, number?]) {
    if (this.element !== part.element || this.kind !== kind) {
      this.stop();
      this.element = part.element;
      this.kind = kind;
      this.after = afterMs;
      this.start();
    }
    return nothing;
  }

  private start(): void {
    const el = this.element;
    if (reducedMotion || !el || !this.kind || typeof el.animate !== 'function') return;
    const { frames, options } = KEYFRAMES[this.kind];
    const begin = () => {
      this.timer = 0;
      this.running = el.animate(frames, options);
      this.running.startTime = 0;
    };
    if (this.after > 0) this.timer = window.setTimeout(begin, this.after);
    else begin();
  }

  private stop(): void {
    clearTimeout(this.timer);
    this.timer = 0;
    this.running?.cancel();
    this.running = null;
  }

  protected override disconnected(): void {
    this.stop();
  }

  protected override reconnected(): void {
    this.start();
  }
}

export const syncAnimation = directive(SyncAnimation);
