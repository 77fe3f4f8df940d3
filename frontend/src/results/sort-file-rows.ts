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

// A sort value ready for comparing: names made once per row into keys that compare as plain strings.
type Prepared = NameKey | number | null;

// An empty text is prepared as null: both count as empty.
const isEmpty = (v: Prepared) => v === null;

// Ascending comparison of two values of one key; empty values last.
function compareValues(a: Prepared, b: Prepared): number {
  if (isEmpty(a) || isEmpty(b)) return isEmpty(a) === isEmpty(b) ? 0 : isEmpty(a) ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return compareNameKeys(a as NameKey, b as NameKey);
}

// Keys of names met before: a list is often sorted again, and names repeat.
// Each kind keeps at most KEY_CACHE_LIMIT names, then starts afresh.
const KEY_CACHE_LIMIT = 200_000;

function cachedKeys(make: (text: string) => NameKey): (text: string) => NameKey {
  let cache = new Map<string, NameKey>();
  return (text) => {
    let key = cache.get(text);
    if (key === undefined) {
      if (cache.size >= KEY_CACHE_LIMIT) cache = new Map();
      key = make(text);
      cache.set(text, key);
    }
    return key;
  };
}

const nameKeyOf = cachedKeys(naturalKey);
const folderKeyOf = cachedKeys(digitAwareKey);

export function sortFileRows<T extends FileRow>(rows: readonly T[], key: string, direction: 'asc' | 'desc',
  metadata?: ReadonlyMap<string, RowMetadata>): T[] {
  const sign = direction === 'desc' ? -1 : 1;
  // Folders keep their case and width; every other name is compared folded.
  const keyOf = key === 'folder' ? folderKeyOf : nameKeyOf;
  const n = rows.length;
  // Positions are sorted, reading values from arrays made once: no object per row.
  const values: Prepared[] = new Array(n);
  const names: (NameKey | undefined)[] = new Array(n);
  for (let i = 0; i < n; i++) {
    const v = sortValue(rows[i]!, key, metadata);
    values[i] = typeof v === 'string' ? (v === '' ? null : keyOf(v)) : v;
  }
  // The tie-break's key, made when first needed.
  const nameAt = (i: number) => (names[i] ??= nameKeyOf(rows[i]!.fileName));
  const order = Array.from({ length: n }, (_, i) => i);
  order.sort((a, b) =>
    sign * compareValues(values[a]!, values[b]!) ||
    compareNameKeys(nameAt(a), nameAt(b)) ||
    rows[a]!.libraryId - rows[b]!.libraryId ||
    rows[a]!.id - rows[b]!.id ||
    a - b);
  return order.map((i) => rows[i]!);
}
