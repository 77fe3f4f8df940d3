// Rows dragged from the window's own lists: onto a collection (its tree node,
// its tab or its shown list) they are added to it, onto a tag they get that
// tag. The browser drag carries only paths, so the sounds come from the
// in-window drag payload.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { setFileTag } from '../bridge/tag-commands';
import { dragKind, type DraggedFile } from '../controls/drag-payload';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { isModalOpen } from '../core/modal';
import { addToCollection } from '../results/file-actions';
import { TabDwell } from '../tabs/tab-dwell';
import type { CollectionTree } from '../trees/collection-tree';
import type { TagTree } from '../trees/tag-tree';
import { draggedRows, type DraggedRows, type NativeDragTargets } from './native-drag-hooks';
import type { ActiveCollection } from './shell-drops';

type RowDropTarget = { kind: 'collection' | 'openList' | 'tag'; id: number };

export interface RowDropHost {
  root: ParentNode;
  activeCollection(): ActiveCollection | null;
  // A collection tab's kind as its bar shows it (null: no such tab).
  collectionTab(id: string): { smart: boolean; locked: boolean } | null;
  activateCollectionTab(id: string): void;
  indexGeneration(): number;
  collectionChanged(id: number): void;
  // Outlines the shown list while it is the target (null: no outline).
  frame(rect: DOMRect | null): void;
  // Rows are being dragged over the window (false: no longer).
  passing?(active: boolean): void;
}

const COLL_TAB = 'coll@';
// Sounds copied into Scratch live in no library and take neither collections nor tags.
const inLibrary = (f: DraggedFile) => f.libraryId > 0;
const plainId = (id: string): number | null => (/^\d+$/.test(id) && Number(id) > 0 ? Number(id) : null);

const inside = (el: Element | null | undefined, x: number, y: number) => {
  const r = el?.getBoundingClientRect();
  return !!r && r.width > 0 && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
};

export class RowDrops implements NativeDragTargets {
  private readonly dwell: TabDwell;

  constructor(private readonly host: RowDropHost) {
    this.dwell = new TabDwell((id) => host.activateCollectionTab(id));
  }

  attach(): void {
    window.addEventListener('dragover', this.onOver);
    window.addEventListener('drop', this.onDrop);
    window.addEventListener('dragleave', this.onLeave);
    window.addEventListener('dragend', this.clear);
    window.addEventListener('blur', this.clear);
  }

  detach(): void {
    window.removeEventListener('dragover', this.onOver);
    window.removeEventListener('drop', this.onDrop);
    window.removeEventListener('dragleave', this.onLeave);
    window.removeEventListener('dragend', this.clear);
    window.removeEventListener('blur', this.clear);
    this.clear();
  }

  private find<E extends Element>(host: string, inner: string): E | null {
    return this.host.root.querySelector<HTMLElement>(host)?.shadowRoot?.querySelector<E>(inner) ?? null;
  }

  private collectionTree = () => this.find<CollectionTree>('collection-section', 'collection-tree');
  private tagTree = () => this.find<TagTree>('tag-section', 'tag-tree');

  // The collection tab under a point, with its bounds.
  private tabAt(x: number, y: number): { id: string; rect: DOMRect } | null {
    const tabs = this.find<HTMLElement>('result-tab-bar', 'ov-tab-bar')?.querySelectorAll<HTMLElement>(`ov-tab[data-id^="${COLL_TAB}"]`) ?? [];
    for (const tab of tabs) {
      if (inside(tab, x, y)) return { id: tab.dataset.id!.slice(COLL_TAB.length), rect: tab.getBoundingClientRect() };
    }
    return null;
  }

  // Where the rows would land; never back into the collection they came from.
  private targetAt(x: number, y: number, rows: DraggedRows): RowDropTarget | null {
    if (isModalOpen() || !rows.items.some(inLibrary)) return null;
    const source = rows.source;
    const tree = this.collectionTree();
    if (inside(tree, x, y)) {
      const id = tree!.collectionAtPoint(x, y);
      return id !== null && String(id) !== source && !tree!.collectionLocked(id) ? { kind: 'collection', id } : null;
    }
    const tags = this.tagTree();
    if (inside(tags, x, y)) {
      const id = tags!.tagAtPoint(x, y);
      return id !== null ? { kind: 'tag', id } : null;
    }
    const tab = this.tabAt(x, y);
    if (tab) {
      const info = this.host.collectionTab(tab.id);
      const id = plainId(tab.id);
      return id !== null && info && !info.smart && !info.locked && tab.id !== source ? { kind: 'openList', id } : null;
    }
    const active = this.host.activeCollection();
    if (active && inside(this.host.root.querySelector('result-list'), x, y)) {
      const id = plainId(active.id);
      return id !== null && !active.smart && !active.locked && !active.combined && active.id !== source ? { kind: 'openList', id } : null;
    }
    return null;
  }

  private highlight(t: RowDropTarget | null): void {
    this.collectionTree()?.setFilesDropTarget(t?.kind === 'collection' ? t.id : null);
    this.tagTree()?.setFilesDropTarget(t?.kind === 'tag' ? t.id : null);
    const shown = t?.kind === 'openList' && this.host.activeCollection()?.id === String(t.id);
    this.host.frame(shown ? this.host.root.querySelector('result-list')?.getBoundingClientRect() ?? null : null);
  }

  // Marks the target under a page point; true when there is one.
  over(x: number, y: number): boolean {
    this.host.passing?.(true);
    const target = this.targetAt(x, y, draggedRows());
    const tab = target?.kind === 'openList' ? this.tabAt(x, y) : null;
    this.dwell.over(tab && tab.id !== this.host.activeCollection()?.id ? tab : null, x, y);
    this.highlight(target);
    return target !== null;
  }

  private onOver = (e: DragEvent) => {
    if (dragKind() !== 'files' || !this.over(e.clientX, e.clientY)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
  };

  // Leaving the window (not just one of its elements) drops the marks; the
  // list the drag began in may be gone by then and never see the drag end.
  private onLeave = (e: DragEvent) => {
    if (dragKind() !== 'files' || e.relatedTarget) return;
    const { clientX: x, clientY: y } = e;
    if (x > 0 && y > 0 && x < window.innerWidth && y < window.innerHeight) return;
    this.clear();
  };

  clear = () => {
    this.dwell.cancel();
    this.highlight(null);
    this.host.passing?.(false);
  };

  // Sounds copied into Scratch are left out; the rest go to the target's collection or tag.
  drop(x: number, y: number, rows: DraggedRows = draggedRows()): void {
    const target = this.targetAt(x, y, rows);
    const items = rows.items.filter(inLibrary);
    this.clear();
    if (!target || !items.length) return;
    if (target.kind === 'tag') void attachTag(target.id, items, this.host.indexGeneration());
    else void this.add(target.id, items);
  }

  private onDrop = (e: DragEvent) => {
    if (dragKind() !== 'files') return;
    // The page keeps its own rows: the webview must not open the dragged files.
    e.preventDefault();
    this.drop(e.clientX, e.clientY);
  };

  private async add(id: number, items: DraggedFile[]): Promise<void> {
    await addToCollection(id, items.map(({ libraryId, fileId }) => ({ libraryId, fileId })), this.collectionTree()?.collectionName(id) ?? '');
    this.host.collectionChanged(id);
  }
}

// Gives every dropped sound the tag; a partial outcome is reported once.
async function attachTag(tagId: number, items: DraggedFile[], indexGeneration: number): Promise<void> {
  const sounds = new Set(items.map((f) => `${f.libraryId}:${f.fileId}`)).size;
  try {
    const r = await setFileTag(items, tagId, true, indexGeneration);
    const updated = r?.updatedCount ?? 0;
    if (updated < sounds || (r?.inMemoryAppliedCount ?? 0) < updated || r?.conflictDetachFailed) {
      logWarn(`set_file_tag: ${updated} of ${sounds} updated, ${r?.inMemoryAppliedCount ?? 0} applied, failed libraries ${JSON.stringify(r?.failedLibraryIds ?? [])}`);
      notify.error(msg('一部のタグを付けられませんでした', { id: 'notifications.tag-assign-partial' }));
    }
  } catch (e) {
    notify.error(msg(str`タグを付けられませんでした: ${errorText(e)}`, { id: 'notifications.tag-assign-error' }));
  }
}
