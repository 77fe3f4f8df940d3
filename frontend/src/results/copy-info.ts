// "Copy info": the selected rows as tab-separated text with a header row, in
// the list's own formatting, ready to paste into a spreadsheet.
import { msg } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { toDisplayPath } from '../scope/display-path';
import { COLUMN_BY_KEY } from './columns';
import type { FileMetadata } from './list-cache';

const INFO_KEYS = ['filename', 'folder', 'format', 'duration', 'channels', 'bitDepth', 'bitRate', 'sampleRate', 'hasLoop',
  'fileSize', 'modifiedAt', 'title', 'artist', 'description', 'genre', 'library', 'ucs', 'rating'] as const;

// A value never breaks the table: runs of tabs and line breaks become one space.
const clean = (v: string | null | undefined) => (v ?? '').replace(/[\t\r\n]+/g, ' ');

function infoValue(key: string, row: FileRow, meta: FileMetadata | undefined): string {
  if (key === 'bitDepth') return row.bitDepth && row.bitDepth > 0 ? `${row.bitDepth}${row.isFloat ? 'f' : ''}` : '';
  if (key === 'hasLoop') return row.hasLoop ? msg('はい', { id: 'result-list.clipboard-loop-yes' }) : '';
  if (key === 'rating') return row.rating > 0 ? COLUMN_BY_KEY.get('rating')!.cell!(row) ?? '' : '';
  return COLUMN_BY_KEY.get(key)?.cell?.(row, meta) ?? '';
}

// `metadata[i]` belongs to `rows[i]` (absent when it could not be read).
export function copyInfoText(rows: readonly FileRow[], metadata: ReadonlyArray<FileMetadata | undefined>): string {
  if (rows.length === 0) return '';
  const header = [...INFO_KEYS.map((k) => COLUMN_BY_KEY.get(k)!.label()), msg('パス', { id: 'result-list.clipboard-path' })];
  const lines = rows.map((row, i) =>
    [...INFO_KEYS.map((k) => infoValue(k, row, metadata[i])), toDisplayPath(row.absolutePath ?? '')].map(clean).join('\t'));
  return [header.join('\t'), ...lines].join('\n');
}
