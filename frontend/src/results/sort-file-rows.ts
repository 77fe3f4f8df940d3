// The order of lists the window sorts itself (collections, pins, system
// lists): the value a column gives a row, empty values last when ascending,
// names in natural order, and a stable tie-break on name, library and file.
import type { FileRow } from '../bridge/commands';
import { compareNameKeys, digitAwareKey, naturalKey, type NameKey } from '../core/natural-order';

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

// A sort value ready for comparing: names folded once per row, not per comparison.
type Prepared = NameKey | number | null;

const isEmpty = (v: Prepared) => v === null || (typeof v !== 'number' && v.length === 0);

// Ascending comparison of two values of one key; empty values last.
function compareValues(a: Prepared, b: Prepared): number {
  if (isEmpty(a) || isEmpty(b)) return isEmpty(a) === isEmpty(b) ? 0 : isEmpty(a) ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return compareNameKeys(a as NameKey, b as NameKey);
}

interface Entry<T> {
  row: T;
  value: Prepared;
  name: NameKey | null; // the tie-break's key, made when first needed
}

const nameOf = (e: Entry<FileRow>) => (e.name ??= naturalKey(e.row.fileName));

export function sortFileRows<T extends FileRow>(rows: readonly T[], key: string, direction: 'asc' | 'desc',
  metadata?: ReadonlyMap<string, RowMetadata>): T[] {
  const sign = direction === 'desc' ? -1 : 1;
  // Folders keep their case and width; every other name is compared folded.
  const keyOf = key === 'folder' ? digitAwareKey : naturalKey;
  const valued: Entry<T>[] = rows.map((row) => {
    const v = sortValue(row, key, metadata);
    const value = typeof v === 'string' ? keyOf(v) : v;
    return { row, value, name: typeof v === 'string' && key !== 'folder' && v === row.fileName ? value as NameKey : null };
  });
  valued.sort((x, y) =>
    sign * compareValues(x.value, y.value) ||
    compareNameKeys(nameOf(x), nameOf(y)) ||
    x.row.libraryId - y.row.libraryId ||
    x.row.id - y.row.id);
  return valued.map((v) => v.row);
}
