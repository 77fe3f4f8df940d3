// Sorting lists the front-end holds itself (pins, collections, the system
// lists): by a column, or by stored order (`__number`).
import type { FileRow } from '../bridge/commands';
import { sortFileRows as sortByColumn, type RowMetadata } from '../results/sort-file-rows';

export const STORED_ORDER = '__number';

// Metadata fields per "libraryId:fileId".
export type MetadataMap = ReadonlyMap<string, RowMetadata>;

export function sortFileRows(rows: readonly FileRow[], key: string, direction: 'asc' | 'desc', meta: MetadataMap | null = null): FileRow[] {
  if (key === STORED_ORDER) return direction === 'desc' ? [...rows].reverse() : [...rows];
  return sortByColumn(rows, key, direction, meta ?? undefined);
}

// The sorted rows of a list, kept while the rows, the sort and the metadata
// stay the same: the list is handed the same array on every drawing, so it
// keeps its place.
export class SortedRows {
  private last: { rows: readonly FileRow[]; key: string; direction: string; meta: MetadataMap | null; metaSize: number; out: FileRow[] } | null = null;

  of(rows: readonly FileRow[], sort: { key: string; direction: 'asc' | 'desc' }, meta: MetadataMap | null = null): FileRow[] {
    const l = this.last;
    const metaSize = meta?.size ?? 0;
    if (l && l.rows === rows && l.key === sort.key && l.direction === sort.direction && l.meta === meta && l.metaSize === metaSize) return l.out;
    const out = sortFileRows(rows, sort.key, sort.direction, meta);
    this.last = { rows, key: sort.key, direction: sort.direction, meta, metaSize, out };
    return out;
  }
}
