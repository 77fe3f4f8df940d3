// Files and folders dragged in from other programs, and files pasted: where
// they land decides what they become. The webview hands an outside drag to
// the page as ordinary drag events whose data (a `text/uri-list`) can be read
// only on the drop; the page must take every such drop, or the webview would
// try to open the dropped file itself. The webview hides the paths of dropped
// files from the page, so the window hands them over as an event of their own
// (`orvane://file-drag`), usually while the drag enters, at the latest right
// after the drop. Folders land on the library tree only: whether the paths
// hold one the program tells (the page cannot look at the disk), once per drag.
import { errorText, listen } from '../bridge/bridge';
import { dragPathsContainDir } from '../bridge/file-commands';
import { logWarn } from '../core/log';
import { isDragging } from '../controls/drag-payload';
import { isModalOpen } from '../core/modal';
import { parseDroppedPaths } from './dropped-paths';

export type DropTarget =
  | { kind: 'scratch' }
  | { kind: 'collection'; id: number }
  | { kind: 'openList'; id: number }
  | { kind: 'library' };

export interface FileDropHost {
  // What lies under a page point (the element of each area answers for
  // itself); `folders`: the dragged paths hold a folder, as far as known.
  targetAt(x: number, y: number, folders: boolean): DropTarget | null;
  // Marks the target (null: no mark); `frame` is the area to outline, if any.
  highlight(target: DropTarget | null): DOMRect | null;
  drop(target: DropTarget, paths: string[]): void;
  // A drop that landed on no target (the page took it all the same).
  refused?(x: number, y: number): void;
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

// The program's answer for one drag's paths: null until it has answered.
interface FolderCheck {
  paths: readonly string[];
  holdsFolder: boolean | null;
  answer: Promise<boolean>;
}

const samePaths = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((p, i) => p === b[i]);
// How long the paths of a drag and a drop without them wait for each other.
const PAIRING_MS = 1500;

export class FileDrops {
  private dragging = false;
  private overlay: HTMLDivElement | null = null;
  private handed: { paths: string[]; at: number } | null = null;
  private waitingDrop: { x: number; y: number; at: number } | null = null;
  private folders: FolderCheck | null = null;
  // Where the drag was last seen, for the highlight the folder answer may change.
  private last: { x: number; y: number } | null = null;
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
    this.last = { x: e.clientX, y: e.clientY };
    const target = this.targetNow(e.clientX, e.clientY);
    if (e.dataTransfer) e.dataTransfer.dropEffect = target ? 'copy' : 'none';
    this.frame(this.host.highlight(target));
  };

  // Nothing lands behind an open dialog.
  private targetNow(x: number, y: number): DropTarget | null {
    return isModalOpen() ? null : this.host.targetAt(x, y, this.folders?.holdsFolder === true);
  }

  // Asked once per set of paths; an error counts as no folder. A drag still
  // under way when the answer comes is highlighted again where it is.
  private checkFolders(paths: readonly string[]): FolderCheck {
    if (this.folders && samePaths(this.folders.paths, paths)) return this.folders;
    const check: FolderCheck = { paths, holdsFolder: null, answer: Promise.resolve(false) };
    check.answer = dragPathsContainDir(paths).then((yes) => yes === true, (e) => {
      logWarn(`drag_paths_contain_dir: ${errorText(e)}`);
      return false;
    }).then((yes) => {
      check.holdsFolder = yes;
      if (this.folders === check && this.dragging && this.last) this.frame(this.host.highlight(this.targetNow(this.last.x, this.last.y)));
      return yes;
    });
    this.folders = check;
    return check;
  }

  // Leaving the window (not just moving between its elements) ends the drag.
  private onLeave = (e: DragEvent) => {
    if (!this.dragging || e.relatedTarget) return;
    const { clientX: x, clientY: y } = e;
    if (x > 0 && y > 0 && x < window.innerWidth && y < window.innerHeight) return;
    this.stop();
  };

  private stop = () => {
    this.handed = null;
    this.folders = null;
    this.last = null;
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
      void this.route(drop.x, drop.y, paths, null);
      return;
    }
    this.handed = { paths, at: now };
    this.checkFolders(paths);
  }

  private onDrop = (e: DragEvent) => {
    if (!this.outside(e)) return;
    // Taken even when it lands nowhere useful: the webview must never open the file itself.
    e.preventDefault();
    let paths = pathsOf(e.dataTransfer);
    const handed = this.handed;
    const folders = this.folders;
    this.handed = null;
    if (!paths.length && handed) paths = handed.paths;
    this.dragging = true;
    this.stop();
    // The window's own files drag lands as rows (or has landed already), never as outside files.
    if (this.host.ownDrop?.(e.clientX, e.clientY, paths.length > 0)) return;
    if (paths.length) void this.route(e.clientX, e.clientY, paths, folders);
    else this.waitingDrop = { x: e.clientX, y: e.clientY, at: performance.now() };
  };

  // With the folder question still open, the drop waits for its answer once
  // and looks again at what lies under it.
  private async route(x: number, y: number, paths: string[], known: FolderCheck | null): Promise<void> {
    if (isModalOpen()) return;
    const check = known && samePaths(known.paths, paths) ? known : null;
    let target = this.host.targetAt(x, y, check?.holdsFolder === true);
    if (!target && check?.holdsFolder !== false) {
      const holdsFolder = await (check ?? this.checkFolders(paths)).answer;
      if (isModalOpen()) return;
      target = this.host.targetAt(x, y, holdsFolder);
    }
    if (target) this.host.drop(target, paths);
    else this.host.refused?.(x, y);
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
