// The result list's scrolling: which rows are in view (worked out at most
// once a frame), the scroll offset kept while the list is hidden and put back
// when it shows again or when new rows ask for it, revealing a row, the
// scroller's width, and the wheel, which scrolls the list itself so the rows
// stay in step with the header.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { scrollTopToReveal, visibleRowWindow } from '../core/display-scale';

export const HEADER_H = 20;

export interface ListScrollHost extends ReactiveControllerHost, HTMLElement {
  readonly rows: readonly unknown[];
  readonly rowHeight: number;
  win: { start: number; end: number };
}

export class ListScroll implements ReactiveController {
  // The scroller's inner width: the name column takes what the others leave.
  width = 0;
  private frame = 0;
  private pendingTop: number | null = null;
  // The last scroll offset seen while the list was shown; a hidden list reads 0.
  private rememberedTop = 0;
  // Until then a scroll event reporting 0 is the browser resetting a restored offset.
  private ignoreZeroUntil = 0;
  // The scroller's offset and height as last seen after a layout (scroll
  // events, the resize observer, our own scrolling): reading them live right
  // after new rows are drawn would force a layout before the frame's own.
  private seenTop: number | null = 0; // a new scroller is at its top
  private seenHeight = 0;
  // A new size is acted on in a task of its own, after the frame that saw it,
  // never inside the observer's callback: the list drawn again for it (new
  // column widths, a scroll bar coming or going) would resize the scroller
  // once more in the same frame, which the browser reports as a resize loop.
  private readonly afterFrame = new MessageChannel();
  private resize = new ResizeObserver(() => {
    this.schedule();
    this.afterFrame.port2.postMessage(null);
  });

  private afterResize(): void {
    const hidden = this.seenHeight <= 0;
    this.seenHeight = this.scroller()?.clientHeight ?? 0;
    // A list drawn while hidden (a tab restored before the window is shown)
    // may keep the very rows it had then: what they show is fetched now.
    if (hidden && this.seenHeight > 0) this.onShown();
    const width = this.scroller()?.clientWidth ?? 0;
    if (width === this.width) return;
    this.width = width;
    this.host.requestUpdate();
  }

  constructor(private readonly host: ListScrollHost, private readonly scroller: () => HTMLElement | null,
    private readonly onShown: () => void = () => {}) {
    host.addController(this);
    this.afterFrame.port1.onmessage = () => this.afterResize();
  }

  hostConnected(): void {
    this.host.addEventListener('wheel', this.onWheel, { passive: false });
  }

  hostDisconnected(): void {
    this.host.removeEventListener('wheel', this.onWheel);
    this.resize.disconnect();
    cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  // After the first drawing, once the scroller exists.
  observe(): void {
    const s = this.scroller();
    if (s) this.resize.observe(s);
  }

  // A scroll offset asked for before the next drawing is put back after it.
  hostUpdated(): void {
    if (this.pendingTop !== null && this.scroller()) {
      this.restore(this.pendingTop);
      this.pendingTop = null;
      this.compute();
    }
  }

  get shown(): boolean {
    return (this.scroller()?.clientHeight ?? 0) > 0;
  }

  // The rows a new result needs to fill the list from its top, and a screenful
  // more for a first page-down; 0 while its height is unknown (hidden, not laid
  // out yet). From the height last seen, so asking forces no layout.
  get rowsToFill(): number {
    if (this.seenHeight <= 0) return 0;
    const drawn = visibleRowWindow(0, this.seenHeight, Number.MAX_SAFE_INTEGER, this.geometry);
    return drawn.end + Math.ceil(this.seenHeight / this.host.rowHeight);
  }

  // The offset to show once the list is drawn next.
  scrollAfterUpdate(top: number): void {
    this.pendingTop = top;
  }

  // The offset to keep for this list: the live one, or the last seen while shown.
  get top(): number {
    return this.shown ? this.scroller()?.scrollTop ?? 0 : this.rememberedTop;
  }

  get viewport(): { top: number; height: number } {
    const s = this.scroller();
    return { top: s?.scrollTop ?? 0, height: s?.clientHeight ?? 600 };
  }

  // Shown again (a tab or pane switch): back to where it was.
  resume(): void {
    this.restore(this.rememberedTop);
    this.compute();
  }

  // Scrolls just enough to show the row at `index`.
  reveal(index: number): void {
    const s = this.scroller();
    if (!s) return;
    s.scrollTop = scrollTopToReveal(index, s.scrollTop, s.clientHeight, { rowHeight: this.host.rowHeight, headerHeight: HEADER_H });
    this.seenTop = null;
    this.compute();
  }

  private restore(top: number): void {
    const s = this.scroller();
    if (!s) return;
    // Already at the top (new rows of a list at its top): an offset leaves 0
    // only by a scroll event or by this controller, both of which are seen.
    if (top !== 0 || this.seenTop !== 0) {
      s.scrollTop = top;
      this.seenTop = null;
    }
    this.rememberedTop = top;
    this.ignoreZeroUntil = top > 0 ? performance.now() + 120 : 0;
  }

  onScroll = () => {
    const s = this.scroller();
    this.seenTop = s ? s.scrollTop : null;
    if (s && this.shown) {
      const resetToZero = s.scrollTop === 0 && performance.now() < this.ignoreZeroUntil;
      if (!resetToZero) this.rememberedTop = s.scrollTop;
      this.ignoreZeroUntil = 0;
    }
    this.schedule();
  };

  // Range updates are coalesced to one per animation frame.
  private schedule(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.compute();
    });
  }

  // At the top no more than the rows shown and the overscan below: every row
  // of a new result's first frame is made while the user waits for it.
  private get geometry() {
    return { rowHeight: this.host.rowHeight, headerHeight: HEADER_H, fixedSize: false };
  }

  // The rows in view now.
  compute(): void {
    const s = this.scroller();
    const known = this.seenTop !== null && this.seenHeight > 0;
    const top = known ? this.seenTop! : s?.scrollTop ?? 0;
    const height = known ? this.seenHeight : s?.clientHeight ?? 800;
    const next = visibleRowWindow(top, height, this.host.rows.length, this.geometry);
    const win = this.host.win;
    if (next.start !== win.start || next.end !== win.end) this.host.win = next;
  }

  // The list scrolls by the wheel itself (rows stay in step with the header),
  // except with Ctrl, inside its menus and popups, or when switched off.
  private onWheel = (e: WheelEvent) => {
    const s = this.scroller();
    if (!s || e.ctrlKey || e.defaultPrevented || !e.cancelable || localStorage.getItem('ovWheelSync') === '0') return;
    if (e.composedPath().some((n) => n instanceof HTMLElement && ['menu', 'dialog'].includes(n.getAttribute('role') ?? ''))) return;
    const unit = e.deltaMode === WheelEvent.DOM_DELTA_LINE ? this.host.rowHeight : e.deltaMode === WheelEvent.DOM_DELTA_PAGE ? s.clientHeight : 1;
    e.preventDefault();
    if (e.shiftKey && e.deltaX === 0) {
      s.scrollLeft += e.deltaY * unit;
      return;
    }
    s.scrollTop += e.deltaY * unit;
    s.scrollLeft += e.deltaX;
    this.seenTop = null; // until its scroll event says where it went
  };
}
