// The result list's columns: header text, width and how a row's cell reads.
import { msg } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { formatBitDepth, formatDurationTenths, formatSizeAuto, formatTypeLabel } from '../core/format';
import { folderOf } from '../scope/display-path';

export interface Column {
  key: string;
  label: () => string;
  width: number;
  align?: 'end';
  cell: (row: FileRow) => string;
}

export const COLUMNS: readonly Column[] = [
  { key: 'filename', label: () => msg('名前', { id: 'field.name' }), width: 320, cell: (r) => r.fileName },
  { key: 'format', label: () => msg('形式', { id: 'field.format' }), width: 64, cell: (r) => formatTypeLabel(r.formatType) },
  { key: 'duration', label: () => msg('長さ', { id: 'field.duration' }), width: 80, align: 'end', cell: (r) => formatDurationTenths(r.durationMs) },
  { key: 'sampleRate', label: () => msg('サンプルレート', { id: 'field.sample-rate' }), width: 100, align: 'end', cell: (r) => (r.sampleRate ? `${r.sampleRate / 1000} kHz` : '') },
  { key: 'bitDepth', label: () => msg('ビット深度', { id: 'field.bit-depth' }), width: 80, align: 'end', cell: (r) => formatBitDepth(r.bitDepth, r.isFloat) },
  { key: 'channels', label: () => msg('チャンネル', { id: 'field.channels' }), width: 80, align: 'end', cell: (r) => (r.channels == null ? '' : String(r.channels)) },
  { key: 'fileSize', label: () => msg('サイズ', { id: 'field.size' }), width: 90, align: 'end', cell: (r) => formatSizeAuto(r.sizeBytes) },
  { key: 'library', label: () => msg('ライブラリ', { id: 'field.library' }), width: 140, cell: (r) => r.libraryName },
  { key: 'folder', label: () => msg('フォルダ', { id: 'field.folder' }), width: 240, cell: (r) => folderOf(r.relativePath) },
];
