// Whom a library menu entry acts on: the right-clicked row alone, or every
// selected node when the row is one of several selected.
import type { ScopeRef } from '../smart/smart-scope';

export type LibraryTarget =
  | { kind: 'library'; libraryId: number; name: string; color: string | null }
  | { kind: 'subfolder'; libraryId: number; dirId: number | null; path: string; name: string; color: string | null }
  | { kind: 'folder'; folderId: number; name: string; color: string | null }
  | { kind: 'all' }
  | { kind: 'none' };

export function targetKey(t: LibraryTarget): string {
  switch (t.kind) {
    case 'library': return `lib:${t.libraryId}`;
    case 'folder': return `folder:${t.folderId}`;
    case 'subfolder': return `sub:${t.libraryId}:${t.path}`;
    default: return t.kind;
  }
}

export function menuTargets(
  source: 'header' | 'row' | 'blank',
  row: LibraryTarget | null,
  selection: readonly ScopeRef[],
  describe: (r: ScopeRef) => LibraryTarget | null,
): LibraryTarget[] {
  if (source === 'blank') return [];
  const selected = selection.map(describe).filter((t): t is LibraryTarget => t !== null);
  if (source === 'row' && row) {
    if (row.kind === 'all') return [];
    const key = targetKey(row);
    return selected.length > 1 && selected.some((t) => targetKey(t) === key) ? selected : [row];
  }
  return selected;
}
