// Where outside files land in the main window and what they become there:
// folders on the library tree become libraries, files on the scratch node or
// list are copied into Scratch, files on a collection (its tree node or its
// open list) are looked up in the libraries and added to it.
import { errorText } from '../bridge/bridge';
import { pickScratchFiles, readFilesFromClipboard } from '../bridge/file-commands';
import { logWarn } from '../core/log';
import { notifications } from '../core/notify';
import type { CollectionTree } from '../trees/collection-tree';
import { resolveIntoCollection, watchPathResolution } from './collection-paths';
import { FileDrops, type DropTarget } from './file-drops';
import { importIntoScratch, noFilesAdded, scratchAddError, type ScratchSource } from './scratch-import';

export interface ActiveCollection {
  id: string;
  label: string;
  smart: boolean;
  locked: boolean;
  combined: boolean;
}

export interface ShellDropContext {
  root: ParentNode;
  // The collection list shown now, or null while the result pane is shown.
  activeCollection(): ActiveCollection | null;
  addLibraries(paths: string[]): Promise<void>;
  // Something reached Scratch: its tab opens and shows it; else the shown list reloads.
  scratchChanged(added: boolean, count: number | null): void;
  collectionChanged(id: number): void;
  // The collection a drop on the list goes to when it is not the active one
  // (the collection pane of a split centre); defaults to the active one.
  dropCollection?(): ActiveCollection | null;
  // The window's own files drag arriving as a webview drop (see FileDropHost).
  ownDrop?(x: number, y: number, hasPaths: boolean): boolean;
}

// A user collection that takes files: a stored, plain, unlocked one.
const plainId = (c: ActiveCollection | null): number | null =>
  c && /^\d+$/.test(c.id) && Number(c.id) > 0 && !c.smart && !c.locked && !c.combined ? Number(c.id) : null;

const inside = (el: Element | null, x: number, y: number) => {
  const r = el?.getBoundingClientRect();
  return !!r && r.width > 0 && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
};

export interface ShellDrops {
  drops: FileDrops;
  // The scratch add button and the collection tree's "Add files to Scratch...".
  pickIntoScratch(): Promise<void>;
  // Pastes into the collection on screen; null reads the files from the clipboard.
  paste(paths: string[] | null): void;
}

export function attachShellDrops(ctx: ShellDropContext): ShellDrops {
  const find = <E extends Element>(sel: string): E | null => ctx.root.querySelector<E>(sel);
  const collectionTree = () => find<HTMLElement>('collection-section')?.shadowRoot?.querySelector<CollectionTree>('collection-tree') ?? null;
  const libraryTree = () => find<HTMLElement>('library-tree');
  // A split centre takes drops on its collection pane's list.
  const list = () => find<HTMLElement>('.pane.collection result-list') ?? find<HTMLElement>('result-list');
  const dropCollection = () => (ctx.dropCollection ?? ctx.activeCollection)();

  const targetAt = (x: number, y: number, folders: boolean): DropTarget | null => {
    const tree = collectionTree();
    if (tree && inside(tree, x, y)) {
      if (tree.scratchNodeAtPoint(x, y)) return { kind: 'scratch' };
      const id = tree.collectionAtPoint(x, y);
      return id !== null && !tree.collectionLocked(id) ? { kind: 'collection', id } : null;
    }
    // Only folders become libraries.
    if (inside(libraryTree(), x, y)) return folders ? { kind: 'library' } : null;
    if (inside(list(), x, y)) {
      const active = dropCollection();
      if (active?.id === 'sys-scratch') return { kind: 'scratch' };
      const id = plainId(active);
      return id !== null ? { kind: 'openList', id } : null;
    }
    return null;
  };

  const highlight = (t: DropTarget | null): DOMRect | null => {
    const tree = collectionTree();
    tree?.setFilesDropTarget(t?.kind === 'collection' ? t.id : null);
    tree?.setScratchDropTarget(t?.kind === 'scratch');
    if (t?.kind === 'library') return libraryTree()?.getBoundingClientRect() ?? null;
    if (t?.kind === 'openList' || (t?.kind === 'scratch' && dropCollection()?.id === 'sys-scratch')) return list()?.getBoundingClientRect() ?? null;
    return null;
  };

  // Copies into Scratch may overlap: the node stays busy until the last ends.
  let scratchCopies = 0;
  const toScratch = (paths: string[], source: ScratchSource) => importIntoScratch(paths, source, {
    busy: (on) => collectionTree()?.setScratchResolving((scratchCopies += on ? 1 : -1) > 0),
    counted: (n) => ctx.scratchChanged(false, n),
    after: (added) => ctx.scratchChanged(added, null),
  });

  // The tree node shows "Checking..." for as long as the one resolution that
  // runs goes into it: a drop refused as busy leaves the running one's mark.
  watchPathResolution((p) => collectionTree()?.setResolvingCollection(p.active && p.shownIn === 'tree' ? p.listId : null));
  const toCollection = async (id: number, name: string, source: { paths: string[] } | { clipboard: true }, onList: boolean) => {
    await resolveIntoCollection(id, name, source, onList ? 'list' : 'tree');
    ctx.collectionChanged(id);
  };

  const drops = new FileDrops({
    targetAt,
    highlight,
    drop: (target, paths) => {
      if (target.kind === 'library') void ctx.addLibraries(paths);
      else if (target.kind === 'scratch') void toScratch(paths, 'drop');
      else void toCollection(target.id, collectionTree()?.shadowRoot?.querySelector(`[data-key="coll:${target.id}"] .name`)?.textContent ?? '', { paths }, target.kind === 'openList');
    },
    // Files alone on the library tree: no library can come of them, and the user is told so.
    refused: (x, y) => {
      if (inside(libraryTree(), x, y)) notifications.dropNotAFolder();
    },
    paste: (paths) => paste(paths),
    ownDrop: (x, y, hasPaths) => ctx.ownDrop?.(x, y, hasPaths) ?? false,
  });
  // Files pasted (or chosen "Paste" in the list's menu: read from the clipboard)
  // go to the collection on screen.
  function paste(paths: string[] | null): void {
    const active = ctx.activeCollection();
    if (active?.id === 'sys-scratch') {
      void (async () => {
        let found = paths;
        if (!found) {
          try {
            found = (await readFilesFromClipboard()) ?? [];
          } catch (e) {
            logWarn(`read_files_from_clipboard: ${errorText(e)}`);
            return;
          }
        }
        if (!found.length) noFilesAdded();
        else await toScratch(found, 'paste');
      })();
      return;
    }
    const id = plainId(active);
    if (id !== null && list()) void toCollection(id, active!.label, paths ? { paths } : { clipboard: true }, true);
  }
  drops.attach();
  const pickIntoScratch = async () => {
    let picked: string[] | null;
    try {
      picked = await pickScratchFiles(null);
    } catch (e) {
      scratchAddError(errorText(e));
      return;
    }
    if (picked?.length) await toScratch(picked, 'dialog');
  };
  return { drops, pickIntoScratch, paste };
}
