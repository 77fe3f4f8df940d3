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

// A list's order by the tie-break (name, library, file, place), as each row's
// rank, and each row's place among the distinct names. Every sort breaks its
// ties so, and a list is often sorted again by another column: the ranks are
// kept for the list and for each order made of it.
interface NameOrder {
  rank: Int32Array;
  nameGroup: Int32Array;
}

const nameOrders = new WeakMap<readonly FileRow[], NameOrder>();

function nameOrderOf(rows: readonly FileRow[]): NameOrder {
  const known = nameOrders.get(rows);
  if (known && known.rank.length === rows.length) return known;
  const n = rows.length;
  const names: NameKey[] = new Array(n);
  for (let i = 0; i < n; i++) names[i] = nameKeyOf(rows[i]!.fileName);
  const order = Array.from({ length: n }, (_, i) => i);
  order.sort((a, b) =>
    compareNameKeys(names[a]!, names[b]!) ||
    rows[a]!.libraryId - rows[b]!.libraryId ||
    rows[a]!.id - rows[b]!.id ||
    a - b);
  const rank = new Int32Array(n);
  const nameGroup = new Int32Array(n);
  let group = 0;
  order.forEach((i, r) => {
    if (r > 0 && names[i] !== names[order[r - 1]!]) group++;
    rank[i] = r;
    nameGroup[i] = group;
  });
  const made = { rank, nameGroup };
  nameOrders.set(rows, made);
  return made;
}

// Each value's place among the distinct values in order (−1 for an empty
// one), and how many distinct values there are. Names come with their places
// already (their groups in the list's name order); numbers are put in order
// by the engine's own numeric sort and found by halving; other texts (few
// distinct ones, as a rule) by comparison.
function placesOf(values: Prepared[], groups: Int32Array | null): { place: Int32Array; count: number } {
  const n = values.length;
  const place = new Int32Array(n);
  if (groups) {
    let count = 0;
    for (let i = 0; i < n; i++) {
      place[i] = isEmpty(values[i]!) ? -1 : groups[i]!;
      count = Math.max(count, place[i]! + 1);
    }
    return { place, count };
  }
  if (values.every((v) => v === null || typeof v === 'number')) {
    const sorted = Float64Array.from(values.filter((v) => v !== null) as number[]).sort();
    let count = 0;
    for (let i = 0; i < sorted.length; i++) if (i === 0 || sorted[i] !== sorted[i - 1]) sorted[count++] = sorted[i]!;
    const distinct = sorted.subarray(0, count);
    for (let i = 0; i < n; i++) {
      const v = values[i] as number | null;
      if (v === null) {
        place[i] = -1;
        continue;
      }
      let lo = 0;
      let hi = count - 1;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (distinct[mid]! < v) lo = mid + 1;
        else hi = mid;
      }
      place[i] = lo;
    }
    return { place, count };
  }
  const distinct = [...new Set(values.filter((v) => !isEmpty(v)))].sort(compareValues);
  const at = new Map<Prepared, number>(distinct.map((v, i) => [v, i]));
  for (let i = 0; i < n; i++) place[i] = isEmpty(values[i]!) ? -1 : at.get(values[i]!)!;
  return { place, count: distinct.length };
}

export function sortFileRows<T extends FileRow>(rows: readonly T[], key: string, direction: 'asc' | 'desc',
  metadata?: ReadonlyMap<string, RowMetadata>): T[] {
  // Folders keep their case and width; every other name is compared folded.
  const keyOf = key === 'folder' ? folderKeyOf : nameKeyOf;
  const n = rows.length;
  const { rank, nameGroup } = nameOrderOf(rows);
  // Each row's value, read once.
  const values: Prepared[] = new Array(n);
  for (let i = 0; i < n; i++) {
    if (key === 'filename') {
      // The name's place among the list's names compares as the name does.
      values[i] = rows[i]!.fileName === '' ? null : nameGroup[i]!;
      continue;
    }
    const v = sortValue(rows[i]!, key, metadata);
    values[i] = typeof v === 'string' ? (v === '' ? null : keyOf(v)) : v;
  }
  // Each row's value as its place among the list's distinct values, an empty
  // value after every other (last ascending, first descending).
  const placeOf = placesOf(values, key === 'filename' ? nameGroup : null);
  const last = placeOf.count;
  // One number per row, its value's place in the direction asked (−1 for an
  // empty one shown first, so one more) then its tie-break rank, sorted by the
  // engine itself with no comparison called per pair.
  const composite = new Float64Array(n);
  const byRank = new Int32Array(n);
  for (let i = 0; i < n; i++) {
    const p = placeOf.place[i]!;
    const shown = p < 0 ? (direction === 'desc' ? -1 : last) : direction === 'desc' ? last - 1 - p : p;
    composite[i] = (shown + 1) * n + rank[i]!;
    byRank[rank[i]!] = i;
  }
  composite.sort();
  const order = new Array<number>(n);
  for (let j = 0; j < n; j++) order[j] = byRank[composite[j]! % n]!;
  const sorted = order.map((i) => rows[i]!);
  const sortedRank = new Int32Array(n);
  const sortedGroup = new Int32Array(n);
  order.forEach((i, at) => {
    sortedRank[at] = rank[i]!;
    sortedGroup[at] = nameGroup[i]!;
  });
  nameOrders.set(sorted, { rank: sortedRank, nameGroup: sortedGroup });
  return sorted;
}
