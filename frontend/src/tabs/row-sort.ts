// Sorting lists the front-end holds itself (pins, collections, the system
// lists): by a column, or by stored order (`__number`).
import type { FileRow } from '../bridge/commands';
import { digitAwareCompare, naturalCompare } from '../core/natural-order';

export const STORED_ORDER = '__number';

// Metadata fields per "libraryId:fileId".
export type MetadataMap = ReadonlyMap<string, Partial<Record<MetadataKey, string | null>>>;
const METADATA_KEYS = ['title', 'artist', 'description', 'genre', 'ucs'] as const;
type MetadataKey = (typeof METADATA_KEYS)[number];

type Value = string | number | null;

const folderOf = (path: string) => {
  const p = path.replace(/\\/g, '/');
  const at = p.lastIndexOf('/');
  return at < 0 ? '' : p.slice(0, at);
};

function valueOf(row: FileRow, key: string, meta: MetadataMap | null): Value {
  switch (key) {
    case 'folder': return folderOf(row.absolutePath);
    case 'format': return row.formatType;
    case 'library': return row.libraryName;
    case 'duration': return row.durationMs ?? 0;
    case 'channels': return row.channels ?? 0;
    case 'bitRate': return row.bitRate ?? 0;
    case 'sampleRate': return row.sampleRate ?? 0;
    case 'bitDepth': return row.bitDepth == null ? 0 : row.bitDepth * 2 + (row.isFloat ? 1 : 0);
    case 'fileSize': return row.sizeBytes;
    case 'modifiedAt': return row.modifiedAt;
    case 'rating': return row.rating ?? null;
    case 'hasLoop': return row.hasLoop ? 0 : 1;
    default:
      if ((METADATA_KEYS as readonly string[]).includes(key)) {
        const entry = meta?.get(`${row.libraryId}:${row.id}`);
        return entry ? entry[key as MetadataKey] ?? null : row.fileName;
      }
      return row.fileName;
  }
}

const empty = (v: Value) => v === null || v === '';

// Ties fall back, always ascending, to the file name, library id and file id.
const tie = (a: FileRow, b: FileRow) => naturalCompare(a.fileName, b.fileName) || a.libraryId - b.libraryId || a.id - b.id;

export function sortFileRows(rows: readonly FileRow[], key: string, direction: 'asc' | 'desc', meta: MetadataMap | null = null): FileRow[] {
  if (key === STORED_ORDER) return direction === 'desc' ? [...rows].reverse() : [...rows];
  const sign = direction === 'desc' ? -1 : 1;
  const values = new Map(rows.map((r) => [r, valueOf(r, key, meta)]));
  return [...rows].sort((a, b) => {
    const x = values.get(a)!;
    const y = values.get(b)!;
    let c: number;
    // Empty values go last ascending, first descending: the reversal does it.
    if (empty(x) || empty(y)) c = empty(x) && empty(y) ? 0 : empty(x) ? 1 : -1;
    else if (typeof x === 'number' && typeof y === 'number') c = x - y;
    else c = key === 'folder' ? digitAwareCompare(String(x), String(y)) : naturalCompare(String(x), String(y));
    return sign * c || tie(a, b);
  });
}

// The sorted rows of a list, kept while the rows and the sort stay the same:
// the list is handed the same array on every drawing, so it keeps its place.
export class SortedRows {
  private last: { rows: readonly FileRow[]; key: string; direction: string; out: FileRow[] } | null = null;

  of(rows: readonly FileRow[], sort: { key: string; direction: 'asc' | 'desc' }): FileRow[] {
    const l = this.last;
    if (l && l.rows === rows && l.key === sort.key && l.direction === sort.direction) return l.out;
    const out = sortFileRows(rows, sort.key, sort.direction);
    this.last = { rows, key: sort.key, direction: sort.direction, out };
    return out;
  }
}
