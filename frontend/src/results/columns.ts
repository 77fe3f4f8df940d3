// The result list's columns: definition order, default widths and visibility,
// what a cell shows, and the effective columns of a saved configuration.
import { msg } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import type { FileMetadata } from './list-cache';
import { formatDurationTenths, formatTypeLabel } from '../core/format';
import { FEATURES } from '../core/features';
import { folderOf, toDisplayPath } from '../scope/display-path';
import type { ColumnGive } from './column-fit';

export interface Column {
  key: string;
  label: () => string;
  width: number;
  align: 'left' | 'right' | 'center';
  shown: boolean;
  sortable: boolean;
  // Null for a missing value (drawn dimmed); metadata columns read the
  // record fetched for the row (undefined while it is not there yet).
  cell?: (row: FileRow, meta?: FileMetadata) => string | null;
  // How it gives way in a narrow list (column-fit); by default it keeps its width.
  give?: ColumnGive;
  // For a column that spares: the widest text a cell of it shows, of these rows.
  widest?: (rows: readonly FileRow[]) => string;
  // Search-hit highlighting applies when this search field is on.
  searchField?: 'fileName' | 'folderPath' | 'title' | 'artist' | 'description' | 'genre' | 'ucs';
}

// A column as drawn, with the width it takes now.
export type DrawnColumn = Column & { drawWidth: number };
// The list's own columns (its number, a row's collection), not data of the sound.
export const isSystemColumn = (key: string) => key.startsWith('__');

// One formatter for every cell: making one for each cell drawn is slow.
let formatter: Intl.NumberFormat | null = null;
const grouped = (n: number | null | undefined) => (n == null ? null : (formatter ??= new Intl.NumberFormat()).format(n));
const pad2 = (n: number) => String(n).padStart(2, '0');

function modified(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}/${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

const col = (key: string, label: () => string, width: number, align: Column['align'], shown: boolean,
  cell?: Column['cell'], sortable = true): Column => ({ key, label, width, align, shown, sortable, cell });

// A column of short values (numbers, times, marks): in a narrow list it gives
// up the room beyond its header and its widest value.
const spare = (c: Column, widest: (rows: readonly FileRow[]) => string): Column => ({ ...c, give: 'spare', widest });

const metaCol = (key: 'title' | 'artist' | 'description' | 'genre' | 'ucs', label: () => string, width: number): Column => ({
  ...col(key, label, width, 'left', false, (_r, meta) => meta?.[key] || null), searchField: key, give: 'cut',
});

export const stars = (n: number) => '★'.repeat(n) + '☆'.repeat(5 - n);

const ALL_COLUMNS: readonly Column[] = [
  { ...col('filename', () => msg('名前', { id: 'field.name' }), 300, 'left', true, (r) => r.fileName), searchField: 'fileName' },
  { ...col('folder', () => msg('フォルダ', { id: 'field.folder' }), 200, 'left', false, (r) => folderOf(toDisplayPath(r.absolutePath)) || null),
    searchField: 'folderPath', give: 'cut' },
  spare(col('format', () => msg('形式', { id: 'field.format' }), 100, 'left', false, (r) => formatTypeLabel(r.formatType) || null), () => 'AIFF'),
  // A sound under a tenth of a second has its length in milliseconds (00:00.050).
  spare(col('duration', () => msg('長さ', { id: 'field.duration' }), 72, 'right', true, (r) => formatDurationTenths(r.durationMs)),
    (rows) => formatDurationTenths(rows.some((r) => (r.durationMs ?? 0) > 0 && r.durationMs! < 100) ? 50 : 99 * 60000 + 59900)),
  spare(col('channels', () => msg('チャンネル', { id: 'field.channels' }), 85, 'right', true, (r) => (r.channels == null ? null : String(r.channels))),
    () => '64'),
  spare(col('bitDepth', () => msg('ビット深度', { id: 'field.bit-depth' }), 85, 'right', true,
    (r) => (r.bitDepth == null ? null : r.bitDepth <= 0 ? '-' : `${r.bitDepth}${r.isFloat ? 'f' : ''}`)), () => '32f'),
  spare(col('bitRate', () => msg('ビットレート', { id: 'field.bit-rate' }), 90, 'right', false, (r) => grouped(r.bitRate)), () => grouped(99999)!),
  spare(col('sampleRate', () => msg('サンプルレート', { id: 'field.sample-rate' }), 110, 'right', true, (r) => grouped(r.sampleRate)),
    () => grouped(384000)!),
  spare(col('hasLoop', () => msg('ループ', { id: 'field.loop' }), 55, 'center', true, (r) => (r.hasLoop ? '⟲' : '-')), () => '⟲'),
  { ...col('waveform', () => msg('波形', { id: 'result-list.col.waveform' }), 216, 'left', true, undefined, false), give: 'shrink' },
  col('fileSize', () => msg('サイズ', { id: 'field.size' }), 90, 'right', false, (r) => `${Math.ceil(r.sizeBytes / 1024).toLocaleString()} KB`),
  col('modifiedAt', () => msg('更新日時', { id: 'field.modified' }), 125, 'left', false, (r) => (r.modifiedAt ? modified(r.modifiedAt) : null)),
  metaCol('title', () => msg('タイトル', { id: 'field.title' }), 150),
  metaCol('artist', () => msg('制作者', { id: 'field.artist' }), 120),
  metaCol('description', () => msg('説明', { id: 'field.description' }), 200),
  metaCol('genre', () => msg('ジャンル', { id: 'field.genre' }), 100),
  { ...col('library', () => msg('ライブラリ', { id: 'field.library' }), 120, 'left', false, (r) => r.libraryName || null), give: 'cut' },
  metaCol('ucs', () => msg('UCS', { id: 'field.ucs' }), 150),
  spare(col('rating', () => msg('評価', { id: 'field.rating' }), 90, 'right', false, (r) => stars(r.rating ?? 0)), () => stars(5)),
];

export const COLUMNS: readonly Column[] = ALL_COLUMNS.filter((c) => c.key !== 'rating' || FEATURES.rating);
// Every column by key, the rating one too (copied text carries it either way).
export const COLUMN_BY_KEY: ReadonlyMap<string, Column> = new Map(ALL_COLUMNS.map((c) => [c.key, c]));

export interface ColumnConfig {
  order: string[];
  visibility: Record<string, boolean>;
  widths: Record<string, number>;
}

export const clampWidth = (w: number) => Math.min(1000, Math.max(40, w));

// Every column key in display order: the saved order first (known keys, first
// occurrence), then the rest in definition order.
export function effectiveOrder(config: ColumnConfig | undefined): string[] {
  const known = new Set(COLUMNS.map((c) => c.key));
  const order: string[] = [];
  for (const k of config?.order ?? []) if (known.has(k) && !order.includes(k)) order.push(k);
  for (const c of COLUMNS) if (!order.includes(c.key)) order.push(c.key);
  return order;
}

export const isColumnVisible = (c: Column, config: ColumnConfig | undefined) =>
  c.key === 'filename' || (config?.visibility?.[c.key] ?? c.shown);

// The columns to draw, in order, with their widths.
export function effectiveColumns(config: ColumnConfig | undefined): Array<Column & { drawWidth: number }> {
  const byKey = new Map(COLUMNS.map((c) => [c.key, c]));
  return effectiveOrder(config)
    .map((k) => byKey.get(k)!)
    .filter((c) => isColumnVisible(c, config))
    .map((c) => ({ ...c, drawWidth: clampWidth(config?.widths?.[c.key] ?? c.width) }));
}
