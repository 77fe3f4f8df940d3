// What an in-window drag carries: the browser's drag data cannot travel
// between the window's own elements, so the drag's kind, owner and items live here.
export type DragKind = 'collectionTab' | 'collectionNode' | 'collectionItem' | 'libraryNode' | 'organizingFolder' | 'tagNode' | 'column' | 'files';

export interface DraggedFile {
  libraryId: number;
  fileId: number;
  ordinal: number;
}

let kind: DragKind | null = null;
let owner: unknown = null;
let items: DraggedFile[] = [];
let sourceCollection: string | null = null;

export function beginDrag(k: DragKind, o: unknown = null): void {
  kind = k;
  owner = o;
  items = [];
  sourceCollection = null;
}

export function setDragItems(files: DraggedFile[], fromCollection: string | null = null): void {
  items = files;
  sourceCollection = fromCollection;
}

export const dragKind = () => kind;
export const dragItems = () => items;
export const dragSourceCollection = () => sourceCollection;
export const isDragging = () => kind !== null;
export const dragOwner = () => owner;

// Ends the drag only when it is the one described (a late end of an older drag is ignored).
export function endDrag(k?: DragKind, o?: unknown): void {
  if (k !== undefined && k !== kind) return;
  if (o !== undefined && owner !== null && o !== owner) return;
  kind = null;
  owner = null;
  items = [];
  sourceCollection = null;
}
