// Files and folders dragged in from other programs, and files pasted: where
// they land decides what they become. The webview hands an outside drag to
// the page as ordinary drag events whose data (a `text/uri-list`) can be read
// only on the drop; the page must take every such drop, or the webview would
// try to open the dropped file itself. The webview hides the paths of dropped
// files from the page, so the window hands them over as an event of their own
// (`orvane://file-drag`), usually while the drag enters, at the latest right
// after the drop.
import { listen } from '../bridge/bridge';
import { isDragging } from '../controls/drag-payload';
import { isModalOpen } from '../core/modal';
import { parseDroppedPaths } from './dropped-paths';

export type DropTarget =
  | { kind: 'scratch' }
  | { kind: 'collection'; id: number }
  | { kind: 'openList'; id: number }
  | { kind: 'library' };

export interface FileDropHost {
  // What lies under a page point (the element of each area answers for itself).
  targetAt(x: number, y: number): DropTarget | null;
  // Marks the target (null: no mark); `frame` is the area to outline, if any.
  highlight(target: DropTarget | null): DOMRect | null;
  drop(target: DropTarget, paths: string[]): void;
  // Paths pasted while no text field has the focus; `paths` null when the
  // page could not read any (the native side then reads the clipboard).
  paste(paths: string[] | null): void;
  // True when the drop belongs to the window's own files drag and was dealt with there.
  ownDrop?(x: number, y: number, hasPaths: boolean): boolean;
}

const OUTSIDE_TYPES = ['Files', 'text/uri-list'];

export const carriesOutsideFiles = (dt: DataTransfer | null) =>
  !!dt && [...dt.types].some((t) => OUTSIDE_TYPES.includes(t));

export function pathsOf(dt: DataTransfer | null): string[] {
  if (!dt) return [];
  const listed = parseDroppedPaths(dt.getData('text/uri-list'));
  return listed.length ? listed : parseDroppedPaths(dt.getData('text/plain'));
}

function isEditable(el: Element | undefined): boolean {
  if (!el || !(el instanceof HTMLElement)) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && !['checkbox', 'radio', 'range', 'button'].includes((el as HTMLInputElement).type);
}

export const FILE_DRAG_EVENT = 'orvane://file-drag';
// How long the paths of a drag and a drop without them wait for each other.
const PAIRING_MS = 1500;

export class FileDrops {
  private dragging = false;
  private overlay: HTMLDivElement | null = null;
  private handed: { paths: string[]; at: number } | null = null;
  private waitingDrop: { x: number; y: number; at: number } | null = null;
  private unlisten: (() => void) | null = null;

  constructor(private readonly host: FileDropHost) {}

  attach(): void {
    window.addEventListener('dragenter', this.onOver);
    window.addEventListener('dragover', this.onOver);
    window.addEventListener('dragleave', this.onLeave);
    window.addEventListener('drop', this.onDrop);
    window.addEventListener('blur', this.stop);
    window.addEventListener('paste', this.onPaste);
    this.unlisten = listen<{ paths?: unknown }>(FILE_DRAG_EVENT, (p) => this.onHanded(p));
  }

  detach(): void {
    window.removeEventListener('dragenter', this.onOver);
    window.removeEventListener('dragover', this.onOver);
    window.removeEventListener('dragleave', this.onLeave);
    window.removeEventListener('drop', this.onDrop);
    window.removeEventListener('blur', this.stop);
    window.removeEventListener('paste', this.onPaste);
    this.unlisten?.();
    this.unlisten = null;
    this.stop();
  }

  // Drags of the window's own elements carry no outside files and are left alone.
  private outside(e: DragEvent): boolean {
    return !isDragging() && carriesOutsideFiles(e.dataTransfer);
  }

  private onOver = (e: DragEvent) => {
    if (!this.outside(e)) return;
    e.preventDefault();
    this.dragging = true;
    // Nothing lands behind an open dialog.
    const target = isModalOpen() ? null : this.host.targetAt(e.clientX, e.clientY);
    if (e.dataTransfer) e.dataTransfer.dropEffect = target ? 'copy' : 'none';
    this.frame(this.host.highlight(target));
  };

  // Leaving the window (not just moving between its elements) ends the drag.
  private onLeave = (e: DragEvent) => {
    if (!this.dragging || e.relatedTarget) return;
    const { clientX: x, clientY: y } = e;
    if (x > 0 && y > 0 && x < window.innerWidth && y < window.innerHeight) return;
    this.stop();
  };

  private stop = () => {
    this.handed = null;
    if (!this.dragging) return;
    this.dragging = false;
    this.host.highlight(null);
    this.frame(null);
  };

  private onHanded(p: { paths?: unknown } | null): void {
    const paths = Array.isArray(p?.paths) ? p.paths.filter((x): x is string => typeof x === 'string' && x.startsWith('/')) : [];
    if (!paths.length) return;
    const now = performance.now();
    const drop = this.waitingDrop;
    this.waitingDrop = null;
    if (drop && now - drop.at <= PAIRING_MS) {
      this.route(drop.x, drop.y, paths);
      return;
    }
    this.handed = { paths, at: now };
  }

  private onDrop = (e: DragEvent) => {
    if (!this.outside(e)) return;
    // Taken even when it lands nowhere useful: the webview must never open the file itself.
    e.preventDefault();
    let paths = pathsOf(e.dataTransfer);
    const handed = this.handed;
    this.handed = null;
    if (!paths.length && handed) paths = handed.paths;
    this.dragging = true;
    this.stop();
    // The window's own files drag lands as rows (or has landed already), never as outside files.
    if (this.host.ownDrop?.(e.clientX, e.clientY, paths.length > 0)) return;
    if (paths.length) this.route(e.clientX, e.clientY, paths);
    else this.waitingDrop = { x: e.clientX, y: e.clientY, at: performance.now() };
  };

  private route(x: number, y: number, paths: string[]): void {
    if (isModalOpen()) return;
    const target = this.host.targetAt(x, y);
    if (target) this.host.drop(target, paths);
  }

  private onPaste = (e: ClipboardEvent) => {
    if (isEditable(e.composedPath()[0] as Element | undefined)) return;
    const paths = pathsOf(e.clipboardData);
    e.preventDefault();
    this.host.paste(paths.length ? paths : null);
  };

  // A dashed accent frame over the target area, above everything, taking no input.
  frame(rect: DOMRect | null): void {
    if (!rect) {
      this.overlay?.remove();
      this.overlay = null;
      return;
    }
    if (!this.overlay) {
      this.overlay = document.createElement('div');
      this.overlay.className = 'ov-file-drop-frame';
      this.overlay.style.cssText = 'position:fixed;z-index:2000;pointer-events:none;box-sizing:border-box;'
        + 'border:2px dashed var(--accent);border-radius:4px;background:color-mix(in srgb, var(--accent) 8%, transparent)';
      document.body.append(this.overlay);
    }
    Object.assign(this.overlay.style, { left: `${rect.left}px`, top: `${rect.top}px`, width: `${rect.width}px`, height: `${rect.height}px` });
  }
}
