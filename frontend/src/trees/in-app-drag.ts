// The kind of drag that is going on inside the page, so drop targets elsewhere
// (the result list, the other trees) can tell a moved tree node from files.
export type InAppDragKind = 'collectionNode' | 'libraryNode' | 'organizingFolder' | 'tagNode' | 'files' | null;

let current: InAppDragKind = null;

export function setInAppDragKind(kind: InAppDragKind): void {
  current = kind;
}

export const inAppDragKind = (): InAppDragKind => current;
