// The window's own files leaving through the system drag (a list's rows or the
// transport's sound) keep the page blind: while that drag runs no browser drag
// event reaches it. The native side reports the drag through four window
// functions instead, and the page marks and fills its targets from them just
// as it does for a drag inside the page.
import { dragItems, dragKind, dragSourceCollection, endDrag, setDragItems, type DraggedFile } from '../controls/drag-payload';

declare global {
  interface Window {
    __orvaneDragOver?: (screenX: number, screenY: number) => void;
    __orvaneDragPlayback?: (seconds: number, playing: boolean) => void;
    __orvaneDragDropSelf?: (screenX: number, screenY: number) => void;
    __orvaneDragEnd?: () => void;
  }
}

// A drop on the window reaches the page twice (once through the native
// functions, once as the webview's own drop event); this long apart they are one.
export const OWN_DROP_PAIRING_MS = 1500;

export interface ScreenView {
  devicePixelRatio: number;
  screenX: number;
  screenY: number;
}

// Native positions are physical screen pixels; the page counts CSS pixels from its own corner.
export function screenToPage(x: number, y: number, view: ScreenView): { x: number; y: number } {
  const ratio = view.devicePixelRatio > 0 ? view.devicePixelRatio : 1;
  return { x: x / ratio - view.screenX, y: y / ratio - view.screenY };
}

export interface DraggedRows {
  items: DraggedFile[];
  source: string | null;
}

export const draggedRows = (): DraggedRows => ({ items: dragItems(), source: dragSourceCollection() });

// When the webview's drop event belongs to the window's own drag.
export class OwnDropWindows {
  private suppressUntil = -Infinity;
  private ended: { at: number; rows: DraggedRows } | null = null;

  // A new drag's drop is its own: the windows of the last one are forgotten.
  dragStarted(): void {
    this.suppressUntil = -Infinity;
    this.ended = null;
  }

  droppedSelf(now: number): void {
    this.suppressUntil = now + OWN_DROP_PAIRING_MS;
  }

  dragEnded(now: number, rows: DraggedRows): void {
    this.ended = rows.items.length ? { at: now, rows } : null;
  }

  // The webview's copy of a drop already taken through the native side.
  suppresses(now: number): boolean {
    return now < this.suppressUntil;
  }

  // The rows of a drop without paths that came right after the own drag ended
  // without the native side seeing it land on the window; given once.
  takeLate(now: number): DraggedRows | null {
    const e = this.ended;
    this.ended = null;
    return e && now - e.at <= OWN_DROP_PAIRING_MS ? e.rows : null;
  }
}

export interface NativeDragTargets {
  // Marks what lies under a page point for the dragged rows.
  over(x: number, y: number): void;
  // Routes the rows dropped at a page point (the payload's, unless given).
  drop(x: number, y: number, rows?: DraggedRows): void;
  // Drops every mark and the tab dwell.
  clear(): void;
}

export interface NativeDragTransport {
  setExternalDrive(active: boolean): void;
  setExternalPosition(seconds: number, playing: boolean): void;
}

export interface NativeDragHooks {
  // For the webview's drop event: true when it is the window's own drag's and
  // has been dealt with (dropped twice, or taken late as an own drop).
  ownDrop(x: number, y: number, hasPaths: boolean): boolean;
  detach(): void;
}

export function attachNativeDragHooks(targets: NativeDragTargets, transport: () => NativeDragTransport | null): NativeDragHooks {
  const windows = new OwnDropWindows();
  const toPage = (x: number, y: number) => screenToPage(x, y, window);
  let driven: NativeDragTransport | null = null;
  let running = false;

  window.__orvaneDragOver = (x, y) => {
    if (!running) windows.dragStarted();
    running = true;
    if (dragKind() !== 'files') return;
    const p = toPage(x, y);
    targets.over(p.x, p.y);
  };
  // The system drag runs the sound itself; the transport shows where it is.
  window.__orvaneDragPlayback = (seconds, playing) => {
    const t = transport();
    if (!t) return;
    if (driven !== t) {
      driven?.setExternalDrive(false);
      t.setExternalDrive(true);
      driven = t;
    }
    t.setExternalPosition(seconds, playing);
  };
  window.__orvaneDragDropSelf = (x, y) => {
    windows.droppedSelf(performance.now());
    if (dragKind() !== 'files') return;
    const p = toPage(x, y);
    const rows = draggedRows();
    // Emptied so that the webview's copy of this drop finds nothing to add.
    setDragItems([], rows.source);
    targets.drop(p.x, p.y, rows);
  };
  window.__orvaneDragEnd = () => {
    running = false;
    targets.clear();
    windows.dragEnded(performance.now(), dragKind() === 'files' ? draggedRows() : { items: [], source: null });
    endDrag('files');
    driven?.setExternalDrive(false);
    driven = null;
  };

  return {
    ownDrop(x, y, hasPaths) {
      const now = performance.now();
      if (windows.suppresses(now)) return true;
      const late = hasPaths ? null : windows.takeLate(now);
      if (!late) return false;
      targets.drop(x, y, late);
      return true;
    },
    detach() {
      delete window.__orvaneDragOver;
      delete window.__orvaneDragPlayback;
      delete window.__orvaneDragDropSelf;
      delete window.__orvaneDragEnd;
      targets.clear();
    },
  };
}
