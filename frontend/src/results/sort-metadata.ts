// The embedded metadata a sort by title, producer, description, genre or UCS
// needs, fetched for the rows that lack it before a list the window sorts
// itself (ranked results, pins) is put in that order.
import { errorText } from '../bridge/bridge';
import { getFilesMetadataBatch } from '../bridge/file-commands';
import type { FileRow } from '../bridge/commands';
import { logWarn } from '../core/log';
import type { FileMetadata } from './list-cache';
import type { RowMetadata } from './sort-file-rows';

const METADATA_SORT_KEYS = new Set(['title', 'artist', 'description', 'genre', 'ucs']);
const CHUNK = 5000;
const keyOf = (r: { libraryId: number; id: number }) => `${r.libraryId}:${r.id}`;

export const sortNeedsMetadata = (key: string) => METADATA_SORT_KEYS.has(key);

export class SortMetadata {
  readonly map = new Map<string, RowMetadata>();

  clear(): void {
    this.map.clear();
  }

  // Fetches what a sort by `key` still lacks; true when anything new arrived.
  // A row the native side has no record for counts as fetched (sorted by name);
  // after a failure the rows fetched so far are kept and the rest sort by name.
  async ensure(rows: readonly FileRow[], key: string): Promise<boolean> {
    if (!sortNeedsMetadata(key)) return false;
    const missing = rows.filter((r) => !this.map.has(keyOf(r)));
    let fetched = false;
    try {
      for (let at = 0; at < missing.length; at += CHUNK) {
        const part = missing.slice(at, at + CHUNK);
        const reply = (await getFilesMetadataBatch<FileMetadata>(part.map((r) => ({ libraryId: r.libraryId, fileId: r.id })))) ?? [];
        for (const m of reply) this.map.set(`${m.libraryId}:${m.fileId}`, m);
        for (const r of part) if (!this.map.has(keyOf(r))) this.map.set(keyOf(r), {});
        fetched = true;
      }
    } catch (e) {
      logWarn(`get_files_metadata_batch: ${errorText(e)}`);
    }
    return fetched;
  }
}
