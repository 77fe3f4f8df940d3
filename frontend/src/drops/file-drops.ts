// Files and folders dragged in from other programs, and files pasted: where
// they land decides what they become. The webview hands an outside drag to
// the page as ordinary drag events whose data (a `text/uri-list`) can be read
// only on the drop; the page must take every such drop, or the webview would
// try to open the dropped file itself.
import { isDragging } from '../controls/drag-payload';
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

export class FileDrops {
  private dragging = false;
  private overlay: HTMLDivElement | null = null;

  constructor(private readonly host: FileDropHost) {}

  attach(): void {
    window.addEventListener('dragenter', this.onOver);
    window.addEventListener('dragover', this.onOver);
    window.addEventListener('dragleave', this.onLeave);
    window.addEventListener('drop', this.onDrop);
    window.addEventListener('blur', this.stop);
    window.addEventListener('paste', this.onPaste);
  }

  detach(): void {
    window.removeEventListener('dragenter', this.onOver);
    window.removeEventListener('dragover', this.onOver);
    window.removeEventListener('dragleave', this.onLeave);
    window.removeEventListener('drop', this.onDrop);
    window.removeEventListener('blur', this.stop);
    window.removeEventListener('paste', this.onPaste);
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
    const target = this.host.targetAt(e.clientX, e.clientY);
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
    if (!this.dragging) return;
    this.dragging = false;
    this.host.highlight(null);
    this.frame(null);
  };

  private onDrop = (e: DragEvent) => {
    if (!this.outside(e)) return;
    // Taken even when it lands nowhere useful: the webview must never open the file itself.
    e.preventDefault();
    const paths = pathsOf(e.dataTransfer);
    const target = this.host.targetAt(e.clientX, e.clientY);
    this.dragging = true;
    this.stop();
    if (target && paths.length) this.host.drop(target, paths);
  };

  private onPaste = (e: ClipboardEvent) => {
    if (isEditable(e.composedPath()[0] as Element | undefined)) return;
    const paths = pathsOf(e.clipboardData);
    e.preventDefault();
    this.host.paste(paths.length ? paths : null);
  };

  // A dashed accent frame over the target area, above everything, taking no input.
  private frame(rect: DOMRect | null): void {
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
