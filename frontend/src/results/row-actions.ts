// What the selected rows can do: checks, copies, showing them, sending them
// to the DAW, removing them from their collection, rating them, the list's
// shortcuts and the row menu's items. The list asks; the shell acts on the
// events sent from here.
import type { FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import type { RowMenuFlags } from '../menus/result-row-menu';
import type { CollectionTreeData } from '../trees/collection-tree-model';
import { copyFiles, copyInfo, copyPaths, rateFiles, revealFiles } from './file-actions';
import type { ResultListBase } from './result-list-base';

export const rowKey = (r: FileRow) => `${r.libraryId}:${r.id}`;
export const fileKey = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id });

export type RowActionsHost = ResultListBase & {
  readonly selectedRows: FileRow[];
  readonly cursorRow: FileRow | null;
  // Draws the rows again: a row's own values changed in place.
  redrawRows(): void;
};

export class RowActions {
  constructor(private readonly host: RowActionsHost) {}

  // Checks the rows, or unchecks them when every one is checked already.
  toggleCheck(items: FileRow[]): void {
    if (this.host.scratchList || items.length === 0) return;
    emit(this.host, 'check-toggle', { items, add: !items.every((r) => this.host.checkedKeys.has(rowKey(r))) });
  }

  toggleCheckSelected(): void {
    this.toggleCheck(this.host.selectedRows);
  }

  copySelectedFiles(): Promise<void> {
    return copyFiles(this.host.selectedRows);
  }

  copySelectedPaths(): Promise<void> {
    return copyPaths(this.host.selectedRows);
  }

  copySelectedInfo(): Promise<void> {
    return copyInfo(this.host.selectedRows);
  }

  revealSelected(): Promise<void> {
    return revealFiles(this.host.selectedRows);
  }

  requestFindSimilarSelected(): void {
    const row = this.host.cursorRow ?? this.host.selectedRows[0];
    if (row) emit(this.host, 'find-similar-requested', { libraryId: row.libraryId, fileId: row.id, fileName: row.fileName });
  }

  requestRevealInLibrary(rows: FileRow[]): void {
    if (rows.length === 1 && !this.host.scratchList) emit(this.host, 'reveal-in-library-requested', fileKey(rows[0]!));
  }

  requestRevealInLibrarySelected(): void {
    this.requestRevealInLibrary(this.host.selectedRows);
  }

  requestSendToDaw(rows: FileRow[], whole: boolean): void {
    if (this.host.scratchList || this.host.dawTargetName === null || rows.length === 0) return;
    emit(this.host, 'daw-send-requested', { items: rows.map(fileKey), whole });
  }

  requestSendToDawSelected(whole: boolean): void {
    this.requestSendToDaw(this.host.selectedRows, whole);
  }

  removeFromCollection(rows: FileRow[]): void {
    if (this.host.itemsRemovable && !this.host.locked && rows.length) emit(this.host, 'remove-items-requested', { keys: rows.map(fileKey) });
  }

  removeSelectedFromCollection(): void {
    this.removeFromCollection(this.host.selectedRows);
  }

  // A list shortcut the shell received; false when it is not one of the list's.
  // A held key's repeats never send to the DAW again (they are still taken).
  runListAction(action: string, repeated = false): boolean {
    if (repeated && (action === 'sendToDaw' || action === 'sendWholeToDaw')) return true;
    // Pasting files by its shortcut, whatever key it is bound to, goes to the
    // collection pane's list (the shell then keeps the browser's own paste away).
    if (action === 'pasteFiles') {
      if (!this.host.collectionPaneList) return false;
      emit(this.host, 'paste-files-requested');
      return true;
    }
    const actions: Record<string, () => unknown> = {
      copyFiles: () => this.copySelectedFiles(),
      copyPaths: () => this.copySelectedPaths(),
      copyInfo: () => this.copySelectedInfo(),
      toggleCheck: () => this.toggleCheckSelected(),
      revealInLibrary: () => this.requestRevealInLibrarySelected(),
      sendToDaw: () => this.requestSendToDawSelected(false),
      sendWholeToDaw: () => this.requestSendToDawSelected(true),
    };
    const run = actions[action];
    if (!run) return false;
    void run();
    return true;
  }

  async rate(rows: FileRow[], rating: number): Promise<void> {
    if (this.host.scratchList || rows.length === 0) return;
    const stored = await rateFiles(rows, rating, this.host.indexGeneration);
    if (!stored) return;
    // The rows whose rating was stored show it at once; the next search reads it anyway.
    for (const r of stored) r.rating = rating;
    this.host.redrawRows();
  }

  // What kind of list this is, as the row menu needs it.
  menuFlags(): RowMenuFlags {
    return {
      scratchList: this.host.scratchList, pinnable: this.host.pinnable, collectionizable: this.host.collectionizable,
      smartSavable: this.host.smartSavable, itemsRemovable: this.host.itemsRemovable, smartList: this.host.smartList,
      unifiedList: this.host.unifiedList, collectionPaneList: this.host.collectionPaneList, locked: this.host.locked,
      ownCollectionId: this.host.ownCollectionId, dawTargetName: this.host.dawTargetName,
    };
  }


  // An item of the row menu: `row` is the row it was opened on and `rows`
  // the selection it was opened with, which it acts on whatever the list
  // selects by the time the item is chosen.
  runMenuAction(id: string, row: FileRow | null, rows: FileRow[], tree: CollectionTreeData | null): void {
    const keys = () => rows.map(fileKey);
    if (id.startsWith('rating:')) {
      void this.rate(rows, Number(id.slice('rating:'.length)));
      return;
    }
    if (id.startsWith('add-to-collection:')) {
      const listId = Number(id.slice('add-to-collection:'.length));
      const name = tree?.collections.find((c) => c.id === listId)?.name ?? '';
      emit(this.host, 'add-to-collection-requested', { listId, keys: keys(), name });
      return;
    }
    const simple: Record<string, () => unknown> = {
      play: () => row && emit(this.host, 'play-requested', { item: row }),
      stop: () => emit(this.host, 'stop-requested'),
      'check-toggle': () => this.toggleCheck(rows),
      'find-similar': () => row && emit(this.host, 'find-similar-requested', { libraryId: row.libraryId, fileId: row.id, fileName: row.fileName }),
      'segment-play': () => row && emit(this.host, 'segment-play-requested', { item: row }),
      pin: () => emit(this.host, 'pin-requested'),
      collectionize: () => emit(this.host, 'collectionize-requested'),
      'save-smart': () => emit(this.host, 'save-search-requested'),
      'paste-files': () => emit(this.host, 'paste-files-requested'),
      'add-to-new-collection': () => emit(this.host, 'create-collection-from-selection', { keys: keys() }),
      'toggle-lock': () => this.host.ownCollectionId !== null &&
        emit(this.host, 'collection-lock-toggle-requested', { id: this.host.ownCollectionId, locked: !this.host.locked }),
      'remove-items': () => this.removeFromCollection(rows),
      'copy-files': () => copyFiles(rows),
      'copy-paths': () => copyPaths(rows),
      'copy-info': () => copyInfo(rows),
      'reveal-in-library': () => this.requestRevealInLibrary(rows),
      reveal: () => revealFiles(rows),
      'daw-send': () => this.requestSendToDaw(rows, false),
      'daw-send-whole': () => this.requestSendToDaw(rows, true),
    };
    void simple[id]?.();
  }
}
