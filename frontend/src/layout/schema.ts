// The layout document: every key the window stores with its kind, default,
// range and whether a layout reset restores it; reading normalises any stored
// value into a valid one and migrates documents written by older versions.
import { FEATURES } from '../core/features';
import { POOL_LIMIT } from '../search/keyword-pool';

export const LAYOUT_SCHEMA_VERSION = 39;

export const SORT_KEYS = [
  'filename', 'format', 'duration', 'channels', 'bitDepth', 'bitRate', 'sampleRate', 'hasLoop',
  'fileSize', 'modifiedAt', 'title', 'artist', 'description', 'genre', 'library', 'ucs', 'rating',
  'folder',
] as const;
export const COLUMN_KEYS: readonly string[] = [...SORT_KEYS, 'waveform'];

type KeyRule =
  | { kind: 'number'; def: number; min: number; max: number; reset: boolean }
  | { kind: 'boolean'; def: boolean; reset: boolean }
  | { kind: 'enum'; def: string; values: readonly string[]; reset: boolean }
  | { kind: 'string'; reset: boolean }
  | { kind: 'json'; coerce: (v: unknown) => unknown; reset: boolean };

const num = (def: number, min: number, max: number, reset = true): KeyRule => ({ kind: 'number', def, min, max, reset });
const bool = (def: boolean, reset = true): KeyRule => ({ kind: 'boolean', def, reset });
const oneOf = (def: string, values: readonly string[], reset = true): KeyRule => ({ kind: 'enum', def, values, reset });
const text = (reset = true): KeyRule => ({ kind: 'string', reset });
const doc = (coerce: (v: unknown) => unknown, reset = true): KeyRule => ({ kind: 'json', coerce, reset });

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v.length > 0;
const distinct = <T>(list: T[]): T[] => [...new Set(list)];
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function coerceColumns(v: unknown) {
  const out = { order: [] as string[], visibility: {} as Record<string, boolean>, widths: {} as Record<string, number> };
  if (!isRecord(v)) return out;
  if (Array.isArray(v.order)) {
    out.order = distinct(v.order.filter((k): k is string => typeof k === 'string' && COLUMN_KEYS.includes(k)));
  }
  if (isRecord(v.visibility)) {
    for (const [k, b] of Object.entries(v.visibility)) if (COLUMN_KEYS.includes(k) && typeof b === 'boolean') out.visibility[k] = b;
  }
  if (isRecord(v.widths)) {
    for (const [k, w] of Object.entries(v.widths)) {
      if (COLUMN_KEYS.includes(k) && typeof w === 'number' && Number.isFinite(w)) out.widths[k] = clamp(w, 40, 1000);
    }
  }
  return out;
}

function coerceHome(v: unknown) {
  const none = { libraryId: null, dirId: null, path: null, name: null, folderId: null };
  if (!isRecord(v)) return none;
  const libraryId = isId(v.libraryId) ? v.libraryId : null;
  const dirId = isId(v.dirId) ? v.dirId : null;
  const path = nonEmpty(v.path) ? v.path : null;
  const name = nonEmpty(v.name) ? v.name : null;
  const folderId = isId(v.folderId) ? v.folderId : null;
  if (folderId !== null) return { libraryId: null, dirId: null, path: null, name, folderId };
  if (dirId !== null && (libraryId === null || path === null)) return none;
  return { libraryId, dirId, path, name, folderId: null };
}

function coerceScope(v: unknown) {
  if (!Array.isArray(v)) return [];
  return v
    .filter((s): s is Record<string, unknown> => isRecord(s) && ['library', 'dir', 'org'].includes(s.kind as string) && typeof s.name === 'string')
    .map((s) => ({
      kind: s.kind,
      name: s.name,
      libraryId: isId(s.libraryId) ? s.libraryId : null,
      dirPath: typeof s.dirPath === 'string' ? s.dirPath : null,
      folderId: isId(s.folderId) ? s.folderId : null,
      color: typeof s.color === 'string' ? s.color : null,
    }));
}

// A pin saved before pins kept a scope list named its one library, library
// folder or organising folder in members of their own.
function olderPinScope(t: Record<string, unknown>) {
  const libraryId = isId(t.libraryId) ? t.libraryId : null;
  const node = (kind: string, name: string, more: { dirPath?: string; folderId?: number | null } = {}) => ({
    kind, name, libraryId: kind === 'org' ? null : libraryId, dirPath: more.dirPath ?? null, folderId: more.folderId ?? null, color: null,
  });
  const scope = [];
  if (nonEmpty(t.libraryName)) scope.push(node('library', t.libraryName));
  if (nonEmpty(t.subfolder)) scope.push(node('dir', t.subfolder.split('/').filter(Boolean).pop() ?? t.subfolder, { dirPath: t.subfolder }));
  if (nonEmpty(t.orgFolder)) scope.push(node('org', t.orgFolder, { folderId: isId(t.orgFolderId) ? t.orgFolderId : null }));
  return scope;
}

function coercePinned(v: unknown) {
  const out = { tabs: [] as Record<string, unknown>[], activeId: 'search' };
  if (!isRecord(v)) return out;
  const seen = new Set<string>();
  for (const t of Array.isArray(v.tabs) ? v.tabs : []) {
    if (!isRecord(t) || !nonEmpty(t.id) || seen.has(t.id)) continue;
    seen.add(t.id);
    const seed = isRecord(t.similarSeed) && Number.isInteger(t.similarSeed.libraryId) && Number.isInteger(t.similarSeed.fileId)
      ? { libraryId: t.similarSeed.libraryId, fileId: t.similarSeed.fileId, fileName: typeof t.similarSeed.fileName === 'string' ? t.similarSeed.fileName : '' }
      : null;
    out.tabs.push({
      id: t.id,
      query: typeof t.query === 'string' ? t.query : '',
      scope: Array.isArray(t.scope) ? coerceScope(t.scope) : olderPinScope(t),
      tags: (Array.isArray(t.tags) ? t.tags : [])
        .filter((g): g is Record<string, unknown> => isRecord(g) && isId(g.id))
        .map((g) => ({ id: g.id, label: typeof g.label === 'string' ? g.label : '', color: typeof g.color === 'string' ? g.color : null })),
      similarSeed: seed,
      semanticQuery: typeof t.semanticQuery === 'string' ? t.semanticQuery : null,
      label: typeof t.label === 'string' ? t.label : null,
      ...(Number.isInteger(t.autoLabel) && (t.autoLabel as number) >= 0 ? { autoLabel: t.autoLabel } : {}),
    });
  }
  if (v.activeId === 'search' || (typeof v.activeId === 'string' && seen.has(v.activeId))) out.activeId = v.activeId;
  return out;
}

function coerceShortcuts(v: unknown) {
  const out: Record<string, unknown[]> = {};
  if (!isRecord(v)) return out;
  for (const [action, list] of Object.entries(v)) {
    if (!Array.isArray(list)) continue;
    out[action] = list
      .filter((b): b is Record<string, unknown> => isRecord(b) && nonEmpty(b.code))
      .map((b) => ({
        code: b.code, ctrlOrCmd: b.ctrlOrCmd === true, shift: b.shift === true, alt: b.alt === true,
        ...(b.ctrl === true ? { ctrl: true } : {}),
      }));
  }
  return out;
}

function coerceMouse(v: unknown) {
  const out: Record<string, unknown> = {};
  if (!isRecord(v)) return out;
  for (const [k, b] of Object.entries(v)) {
    if (isRecord(b)) out[k] = { ctrlOrCmd: b.ctrlOrCmd === true, shift: b.shift === true, alt: b.alt === true, reversed: b.reversed === true };
  }
  return out;
}

const SCHEMA: Record<string, KeyRule> = {
  leftW: num(250, 180, 520), rightW: num(250, 220, 600), transportH: num(180, 180, 480),
  transportCompact: bool(false), tagsH: num(180, 60, 2000), collsH: num(180, 60, 2000),
  centerSplit: num(0.5, 0.15, 0.85), splitOrient: oneOf('h', ['h', 'v', 'none']),
  tagMode: oneOf('OR', ['AND', 'OR']), detailOn: bool(false), recentOn: bool(false), formatOn: bool(false),
  statsOverlayOn: bool(false), similarScoreOn: bool(false),
  loopOn: bool(false, false), autoPlayOn: bool(false, false), continuousOn: bool(false, false),
  spaceKeyMode: oneOf('alwaysPlay', ['alwaysPlay', 'playStop', 'smart'], false),
  autoPlayTrigger: oneOf('select', ['select', 'hover'], false),
  clearScopeTarget: oneOf('all', ['all', 'home'], false),
  similarPopulation: oneOf('all', ['all', 'current'], false),
  searchMode: oneOf('keyword', ['keyword', 'semantic'], false),
  playedDimEnabled: bool(true, false), playedResetOnExit: bool(false, false),
  grayResetAt: num(0, 0, 9999999999, false), continuousIntervalMs: num(100, 0, 5000, false),
  openCheckListOnCheck: bool(true, false), activateResultListAfterSearch: bool(true, false),
  confirmScratchDelete: bool(true, false), deviceId: text(false),
  librariesVisible: bool(true), tagsVisible: bool(true), collectionsVisible: bool(true),
  pitchPercent: num(100, 25, 400), volumePercent: num(100, 0, 100, false),
  sortKey: oneOf('filename', SORT_KEYS), sortDirection: oneOf('asc', ['asc', 'desc']),
  resultListSortKey: oneOf('filename', SORT_KEYS), resultListSortDirection: oneOf('asc', ['asc', 'desc']),
  collectionOrderDirection: oneOf('asc', ['asc', 'desc']),
  searchFieldFileName: bool(true), searchFieldFolderPath: bool(false), searchFieldTitle: bool(true),
  searchFieldArtist: bool(true), searchFieldDescription: bool(true), searchFieldGenre: bool(true),
  searchFieldUcs: bool(true), folderIndexState: oneOf('off', ['off', 'ready', 'error']),
  columnConfig: doc(coerceColumns), numberColumnWidth: num(48, 40, 1000), collectionColumnWidth: num(160, 40, 1000),
  treeExpanded: doc((v) => ({
    libs: isRecord(v) && Array.isArray(v.libs) ? distinct(v.libs.filter(isId)) : [],
    folders: isRecord(v) && Array.isArray(v.folders) ? distinct(v.folders.filter((f): f is string => typeof f === 'string')) : [],
  })),
  homeNode: doc(coerceHome),
  formatFilterDisabled: doc((v) => {
    const out: Record<string, string[]> = {};
    if (isRecord(v)) for (const [k, l] of Object.entries(v)) if (Array.isArray(l)) out[k] = l.filter((s): s is string => typeof s === 'string');
    return out;
  }),
  tagTreeExpanded: doc((v) => ({ tags: isRecord(v) && Array.isArray(v.tags) ? distinct(v.tags.filter(isId)) : [] })),
  tagFullPath: bool(false, false), libraryTreeFilterOn: bool(false, false), tagTreeFilterOn: bool(false, false),
  collectionTreeFilterOn: bool(false, false), libraryTreeShowOutOfSet: bool(false, false),
  libraryTreeFilterText: text(false), tagTreeFilterText: text(false), collectionTreeFilterText: text(false),
  deleteFolderContents: bool(false, false), deleteCollectionFolderContents: bool(false, false),
  theme: oneOf('auto', ['dark', 'light', 'auto'], false),
  locale: oneOf('en', ['ja', 'en', 'zh-Hans', 'zh-Hant'], false),
  textScale: num(100, 80, 150), rowSpacingScale: num(100, 50, 120),
  keywordPoolQueries: doc((v) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string').slice(0, POOL_LIMIT) : []), false),
  shownPopups: doc((v) => (Array.isArray(v) ? distinct(v.filter(nonEmpty)) : []), false),
  collectionTabs: doc((v) => {
    const openIds = isRecord(v) && Array.isArray(v.openIds) ? distinct(v.openIds.filter(nonEmpty)) : [];
    const activeId = isRecord(v) && typeof v.activeId === 'string' && openIds.includes(v.activeId) ? v.activeId : null;
    // Beside an open collection's id, the uuid of the collection it showed:
    // an id the program gave again to another collection is not that tab.
    const uuids: Record<string, string> = {};
    if (isRecord(v) && isRecord(v.uuids)) for (const id of openIds) if (nonEmpty(v.uuids[id])) uuids[id] = v.uuids[id];
    return { openIds, activeId, uuids };
  }),
  pinnedTabs: doc(coercePinned),
  shortcuts: doc(coerceShortcuts, false),
  mouseBindings: doc(coerceMouse, false),
};

export type Layout = Record<string, unknown>;

export const LAYOUT_KEYS: readonly string[] = Object.keys(SCHEMA);

export function normalizeLayoutKey(key: string, value: unknown): unknown {
  const rule = SCHEMA[key];
  if (!rule) return undefined;
  switch (rule.kind) {
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) ? clamp(value, rule.min, rule.max) : rule.def;
    case 'boolean':
      return typeof value === 'boolean' ? value : rule.def;
    case 'enum':
      if (key === 'searchMode' && !FEATURES.semanticSearch) return 'keyword';
      return typeof value === 'string' && rule.values.includes(value) ? value : rule.def;
    case 'string':
      return nonEmpty(value) ? value : null;
    case 'json':
      return rule.coerce(value);
  }
}

export function isResettable(key: string): boolean {
  return SCHEMA[key]?.reset ?? false;
}

export function defaultLayout(): Layout {
  const out: Layout = {};
  for (const key of LAYOUT_KEYS) out[key] = normalizeLayoutKey(key, undefined);
  return out;
}

export function migrateLayout(stored: unknown, nowSeconds = Math.floor(Date.now() / 1000)): Layout {
  if (!isRecord(stored)) return defaultLayout();
  const d: Record<string, unknown> = { ...stored };
  const version = typeof d.__schema_version === 'number' ? d.__schema_version : 1;
  if (version < 2) {
    if (!('tagMode' in d) && typeof d.andOr === 'string') d.tagMode = d.andOr;
    delete d.andOr;
  }
  if (version < 8) {
    delete d.librariesOpen;
    delete d.tagsOpen;
    delete d.collectionsOpen;
  }
  if (version < 19 && typeof d.grayResetAt !== 'number') d.grayResetAt = nowSeconds;
  if (version < 21 && !('locale' in d)) d.locale = 'ja';
  const out: Layout = {};
  for (const key of LAYOUT_KEYS) out[key] = normalizeLayoutKey(key, d[key]);
  return out;
}

export function stampLayout(layout: Layout): Record<string, unknown> {
  return { __schema_version: LAYOUT_SCHEMA_VERSION, ...layout };
}
