// The order of lists the window sorts itself (collections, pins, system
// lists): the value a column gives a row, empty values last when ascending,
// names in natural order, and a stable tie-break on name, library and file.
import type { FileRow } from '../bridge/commands';
import { digitAwareCompare, naturalCompare } from '../core/natural-order';

export interface RowMetadata {
  title?: string | null;
  artist?: string | null;
  description?: string | null;
  genre?: string | null;
  ucs?: string | null;
}

type SortValue = string | number | null;

const METADATA_KEYS = new Set(['title', 'artist', 'description', 'genre', 'ucs']);
const ROW_KEYS = new Set(['filename', 'folder', 'format', 'library', 'duration', 'channels', 'bitRate', 'sampleRate',
  'bitDepth', 'fileSize', 'modifiedAt', 'rating', 'hasLoop']);

// A key whose order the rows alone give (embedded metadata must be fetched first).
export const sortsWithoutMetadata = (key: string) => ROW_KEYS.has(key);

function folderValue(path: string): string {
  const p = path.replace(/\\/g, '/');
  const cut = p.lastIndexOf('/');
  return cut < 0 ? '' : p.slice(0, cut);
}

export function sortValue(row: FileRow, key: string, metadata?: ReadonlyMap<string, RowMetadata>): SortValue {
  switch (key) {
    case 'folder': return folderValue(row.absolutePath ?? '');
    case 'format': return row.formatType ?? null;
    case 'library': return row.libraryName ?? null;
    case 'duration': return row.durationMs ?? 0;
    case 'channels': return row.channels ?? 0;
    case 'bitRate': return row.bitRate ?? 0;
    case 'sampleRate': return row.sampleRate ?? 0;
    // 32-bit float after 32-bit integer.
    case 'bitDepth': return row.bitDepth == null ? 0 : row.bitDepth * 2 + (row.isFloat ? 1 : 0);
    case 'fileSize': return row.sizeBytes;
    case 'modifiedAt': return row.modifiedAt;
    case 'rating': return row.rating ?? null;
    // Looped files first when ascending.
    case 'hasLoop': return row.hasLoop ? 0 : 1;
  }
  if (METADATA_KEYS.has(key)) {
    const entry = metadata?.get(`${row.libraryId}:${row.id}`);
    if (!entry) return row.fileName;
    return entry[key as keyof RowMetadata] ?? null;
  }
  return row.fileName;
}

const isEmpty = (v: SortValue) => v === null || v === '';

// Ascending comparison of two values of one key; empty values last.
function compareValues(a: SortValue, b: SortValue, key: string): number {
  if (isEmpty(a) || isEmpty(b)) return isEmpty(a) === isEmpty(b) ? 0 : isEmpty(a) ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (key === 'folder') return digitAwareCompare(String(a), String(b));
  return naturalCompare(String(a), String(b));
}

export function sortFileRows<T extends FileRow>(rows: readonly T[], key: string, direction: 'asc' | 'desc',
  metadata?: ReadonlyMap<string, RowMetadata>): T[] {
  const sign = direction === 'desc' ? -1 : 1;
  const valued = rows.map((row) => ({ row, value: sortValue(row, key, metadata) }));
  valued.sort((x, y) =>
    sign * compareValues(x.value, y.value, key) ||
    naturalCompare(x.row.fileName, y.row.fileName) ||
    x.row.libraryId - y.row.libraryId ||
    x.row.id - y.row.id);
  return valued.map((v) => v.row);
}
