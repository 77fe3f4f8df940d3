// What a search is made of, without the DOM: the scope chosen in the library
// tree turned into search arguments, the stored form of the current search,
// what a change of scope or tags should run, and how a ranked result is
// narrowed by scope and tags without asking the native side again.
import type { FileRow, SearchFields, SortSpec } from '../bridge/commands';
import type { RequestFormatFilters } from '../filters/format-filter';
import type { ScopeRef } from '../smart/smart-scope';
import type { ScopeNodeRef } from './navigation-history';
import { sortFileRows, type MetadataMap } from '../tabs/row-sort';

// A node of the library tree as the search keeps it.
export interface ScopeNode {
  ref: ScopeRef;
  name: string;
  color: string | null;
  // For an organising folder: the libraries inside it; for a library: itself.
  libraryIds: number[];
  path?: string;
}

export function scopeKey(ref: ScopeRef): string {
  if (ref.kind === 'lib') return `lib:${ref.id}`;
  if (ref.kind === 'dir') return `dir:${ref.libraryId}:${ref.id}`;
  return `org:${ref.id}`;
}

export function snapshotScope(nodes: readonly ScopeNode[]): ScopeNodeRef[] {
  return nodes.map((n) => ({ key: scopeKey(n.ref), name: n.name, color: n.color, libraryIds: [...n.libraryIds] }));
}

export interface DerivedScope {
  // null: no library restriction; []: an organising folder without libraries (finds nothing).
  scopeLibraryIds: number[] | null;
  scopeDirIds: number[] | null;
  selectedLibraryId: number | null;
  scopeDirId: number | null;
  selectedFolderId: number | null;
}

export function deriveScope(nodes: readonly ScopeNode[]): DerivedScope {
  const last = nodes[nodes.length - 1];
  const derived: DerivedScope = {
    scopeLibraryIds: null,
    scopeDirIds: null,
    selectedLibraryId: last?.ref.kind === 'lib' ? last.ref.id : null,
    scopeDirId: last?.ref.kind === 'dir' ? last.ref.id : null,
    selectedFolderId: last?.ref.kind === 'org' ? last.ref.id : null,
  };
  if (nodes.length === 0) return derived;
  const libs = new Set<number>();
  const dirs: number[] = [];
  for (const n of nodes) {
    if (n.ref.kind === 'lib') libs.add(n.ref.id);
    else if (n.ref.kind === 'org') n.libraryIds.forEach((id) => libs.add(id));
    else dirs.push(n.ref.id);
  }
  derived.scopeDirIds = dirs.length ? dirs : null;
  derived.scopeLibraryIds = libs.size ? [...libs] : dirs.length ? null : [];
  return derived;
}

export interface SearchConditions {
  query: string;
  scope: readonly ScopeNode[];
  tagIds: readonly number[];
  tagMode: 'AND' | 'OR';
  formatFilters: RequestFormatFilters | null;
  sort: SortSpec;
  searchFields: SearchFields;
}

// The `req` of search_files and get_facet_counts.
export function searchRequest(c: SearchConditions) {
  const s = deriveScope(c.scope);
  return {
    query: c.query,
    libraryId: s.selectedLibraryId,
    libraryIds: s.scopeLibraryIds,
    scopeDirIds: s.scopeDirIds,
    tagIds: c.tagIds.length ? [...c.tagIds] : null,
    tagMode: c.tagMode,
    formatFilters: c.formatFilters,
    sort: c.sort,
    searchFields: c.searchFields,
  };
}

// The search as a smart collection or an assistant stores it.
export function storedQuery(c: SearchConditions): Record<string, unknown> {
  const ids = (kind: ScopeRef['kind']) => c.scope.filter((n) => n.ref.kind === kind).map((n) => n.ref.id);
  const out: Record<string, unknown> = { version: 1, query: c.query };
  const libraryIds = ids('lib');
  if (libraryIds.length) out.libraryIds = libraryIds;
  const dirIds = ids('dir');
  if (dirIds.length) out.scopeDirIds = dirIds;
  const folderIds = ids('org');
  if (folderIds.length) out.scopeFolderIds = folderIds;
  if (c.tagIds.length) {
    out.tagIds = [...c.tagIds];
    out.tagMode = c.tagMode;
  }
  if (c.formatFilters) out.formatFilters = c.formatFilters;
  out.searchFields = c.searchFields;
  out.sort = c.sort;
  return out;
}

// The words of a search as `storedQuery` reported it, or null for none or
// for a text that is not one.
export function reportedQueryText(json: string | null | undefined): string | null {
  if (typeof json !== 'string') return null;
  try {
    const stored: unknown = JSON.parse(json);
    const query = (stored as { query?: unknown } | null)?.query;
    return typeof query === 'string' && query.trim() ? query : null;
  } catch {
    return null;
  }
}

export const isBlankQuery = (q: string) => q.trim() === '' || q.trim() === '*';

// What a change of the library scope runs outside ranked mode.
export type ScopeAction = { run: 'live' } | { run: 'browse' } | { run: 'clear' } | { run: 'none' };

export function scopeChangeAction(o: { liveQuery: string; selected: number; removal: boolean; userInitiated: boolean; silentHome: boolean }): ScopeAction {
  if (o.removal) return { run: 'live' };
  if (o.silentHome) return { run: 'none' };
  if (o.liveQuery.trim()) return { run: 'live' };
  return o.selected > 0 || o.userInitiated ? { run: 'browse' } : { run: 'clear' };
}

export type TagCause = 'vanished' | 'removal' | 'user' | string;

export function tagChangeAction(o: { liveQuery: string; selected: number; cause: TagCause }): ScopeAction {
  if (o.cause === 'vanished') return isBlankQuery(o.liveQuery) ? { run: 'clear' } : { run: 'live' };
  if (o.cause === 'removal') return { run: 'live' };
  if (o.liveQuery.trim()) return { run: 'live' };
  return o.selected > 0 ? { run: 'browse' } : { run: 'clear' };
}

// ---- ranked results -------------------------------------------------------

// Which notice a failed similar or semantic search shows, by the code in its rejection.
export type RankedFailure =
  | 'indexPreparing' | 'seedMissing' | 'decoderMissing' | 'analysisFailed' | 'resultsUnstored' | 'modelMissing' | 'other';
export function rankedFailure(text: string): RankedFailure {
  if (text.includes('SIMILAR_SEED_NOT_READY')) return 'indexPreparing';
  if (text.includes(UNSTORED)) return 'resultsUnstored';
  if (text.includes('SIMILAR_SEED_DECODER_MISSING')) return 'decoderMissing';
  if (text.includes('SIMILAR_SEED_ANALYSIS_FAILED')) return 'analysisFailed';
  if (text.includes('SIMILAR_SEED_MISSING')) return 'seedMissing';
  if (text.includes('SEMANTIC_MODEL_MISSING')) return 'modelMissing';
  return 'other';
}

// A seed whose analysis results the database would not take (a full disk):
// the code, then the database's words.
const UNSTORED = 'SIMILAR_SEED_UNSTORED: ';
export function unstoredWords(text: string): string {
  const at = text.indexOf(UNSTORED);
  return at < 0 ? '' : text.slice(at + UNSTORED.length);
}

export interface RankedFacets {
  libraryMembers: Record<string, number[]>;
  dirMembers: Record<string, number[]>;
  tagMembers: Record<string, number[]>;
}

// Row indexes of the ranked result that the scope lets through, or null for no filter.
export function rankedScopeFilter(nodes: readonly ScopeNode[], facets: RankedFacets): Set<number> | null {
  if (nodes.length === 0) return null;
  const out = new Set<number>();
  for (const n of nodes) {
    if (n.ref.kind === 'dir') (facets.dirMembers[String(n.ref.id)] ?? []).forEach((i) => out.add(i));
    else for (const lib of n.libraryIds) (facets.libraryMembers[String(lib)] ?? []).forEach((i) => out.add(i));
  }
  return out;
}

export function rankedTagFilter(tagIds: readonly number[], mode: 'AND' | 'OR', facets: RankedFacets): Set<number> | null {
  if (tagIds.length === 0) return null;
  const sets = tagIds.map((id) => new Set(facets.tagMembers[String(id)] ?? []));
  if (mode === 'OR') return new Set(sets.flatMap((s) => [...s]));
  const [first, ...rest] = sets;
  return new Set([...first!].filter((i) => rest.every((s) => s.has(i))));
}

// The sounds whose counts the trees show for a ranked result: per library and
// folder those the tag filter lets through, per tag those the scope lets through.
export function rankedFacetKeys(rows: readonly FileRow[], scope: Set<number> | null, tags: Set<number> | null) {
  const keys = (pass: Set<number> | null) => rows.flatMap((r, i) => (!pass || pass.has(i) ? [{ libraryId: r.libraryId, fileId: r.id }] : []));
  return { forLibraries: keys(tags), forTags: keys(scope) };
}

// The counts a ranked search's reply brought with its members, or null when it brought none.
export function rankedReplyCounts(facets: { libraryHits?: Record<string, number>; dirHits?: Record<string, number>; tagHits?: Record<string, number> } | undefined,
  indexGeneration: number | undefined) {
  if (!facets?.libraryHits && !facets?.dirHits && !facets?.tagHits) return null;
  return { libraryHits: facets.libraryHits ?? {}, dirHits: facets.dirHits ?? {}, tagHits: facets.tagHits ?? {}, indexGeneration };
}

// The rows both filters let through, in ranked order, with their scores and
// their rank among the rows shown (from 1).
export function narrowRanked<T>(rows: readonly T[], scores: readonly number[], scope: Set<number> | null, tags: Set<number> | null) {
  const out: Array<{ row: T; score: number; rank: number; index: number }> = [];
  rows.forEach((row, index) => {
    if ((scope && !scope.has(index)) || (tags && !tags.has(index))) return;
    out.push({ row, score: scores[index] ?? 0, rank: out.length + 1, index });
  });
  return out;
}

export interface RankedView {
  // The rows shown, in the chosen sort.
  rows: FileRow[];
  // The score of each shown row, or null when the reply did not score every row.
  scores: number[] | null;
  // Each shown row's rank among the rows the filters let through (from 1), whatever the sort.
  ranks: ReadonlyMap<string, number>;
  // The rows the filters let through, in ranked order.
  ranked: FileRow[];
}

// The ranked result narrowed by the filters and sorted: by rank (`__number`,
// reversed when descending) or by a column, each row keeping its rank and score.
export function rankedView(rows: readonly FileRow[], scores: readonly number[], scope: Set<number> | null, tags: Set<number> | null,
  sort: SortSpec, meta: MetadataMap | null = null): RankedView {
  const kept = narrowRanked(rows, scores, scope, tags);
  const key = (r: FileRow) => `${r.libraryId}:${r.id}`;
  const ranked = kept.map((k) => k.row);
  const ranks = new Map(kept.map((k) => [key(k.row), k.rank]));
  const scoreOf = new Map(kept.map((k) => [key(k.row), k.score]));
  const shown = sortFileRows(ranked, sort.key || '__number', sort.direction, meta);
  const scored = rows.length > 0 && scores.length === rows.length;
  return { rows: shown, scores: scored ? shown.map((r) => scoreOf.get(key(r))!) : null, ranks, ranked };
}

// The tag chips a sound passes, given the tags it carries and every tag above
// them (a chip stands for its tag and the tags below it): with all tags
// required, those it carries; with any one, all of them or none.
export function tagChipsPassed<T extends { id: number }>(chips: readonly T[], carried: ReadonlySet<number>, mode: 'AND' | 'OR'): T[] {
  const kept = chips.filter((t) => carried.has(t.id));
  return mode === 'AND' || kept.length === 0 ? kept : [...chips];
}
