// The twelve colours offered for folders, collections, libraries and tags.
import { msg } from '@lit/localize';

export const PALETTE: ReadonlyArray<{ hex: string; name: () => string }> = [
  { hex: '#e5484d', name: () => msg('赤', { id: 'color-palette.red' }) },
  { hex: '#f76b15', name: () => msg('オレンジ', { id: 'color-palette.orange' }) },
  { hex: '#ffb224', name: () => msg('アンバー', { id: 'color-palette.amber' }) },
  { hex: '#f5d90a', name: () => msg('黄', { id: 'color-palette.yellow' }) },
  { hex: '#46a758', name: () => msg('緑', { id: 'color-palette.green' }) },
  { hex: '#12a594', name: () => msg('ティール', { id: 'color-palette.teal' }) },
  { hex: '#00a2c7', name: () => msg('シアン', { id: 'color-palette.cyan' }) },
  { hex: '#0091ff', name: () => msg('青', { id: 'color-palette.blue' }) },
  { hex: '#3e63dd', name: () => msg('インディゴ', { id: 'color-palette.indigo' }) },
  { hex: '#8e4ec6', name: () => msg('紫', { id: 'color-palette.purple' }) },
  { hex: '#e93d82', name: () => msg('ピンク', { id: 'color-palette.pink' }) },
  { hex: '#8b8d98', name: () => msg('グレー', { id: 'color-palette.gray' }) },
];
