// Turns the user's search inputs into native searches and keeps what the
// window shows consistent: keyword searches with scope, tags, formats and
// fields; similar-sound searches narrowed on the client by scope and tags;
// re-sorting; the back/forward history and the keyword history and pool.
// A run number guards every reply: only the latest search may change the list.
import { lastMade } from '../core/memo';
import { msg } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { resolveFileScope, setMcpHomeScope } from '../bridge/scope-commands';
import { getFilesMetadataBatch } from '../bridge/file-commands';
import {
  getFacetCounts, getLibraryReplacements, getSearchSnapshot, reportSearchSnapshot, searchFiles, searchResultsPage, searchSemantic, searchSimilar, semanticModelStatus, setMcpSearchFields, similarFacetsForKeys, sortSearchResults,
  type FileRow, type SearchFields, type SearchReply, type SemanticReply, type SimilarReply, type SortSpec,
} from '../bridge/commands';
import { afterPaint } from '../core/after-paint';
import { FEATURES } from '../core/features';
import { KeywordFacets } from './keyword-facets';
import { logInfo, logWarn } from '../core/log';
import { isModalOpen } from '../core/modal';
import { notifications, notify } from '../core/notify';
import {
  formatFilterMatchesNothing, fromStoredFormatFilter, isFormatFilterInactive, openedFor, toRequestFormatFilters, toStoredFormatFilter,
  type FormatFilterState, type RequestFormatFilters,
} from '../filters/format-filter';
import type { ShownTag } from '../detail/tag-displays';
import type { Layout } from '../layout/schema';
import type { ScopeRef } from '../smart/smart-scope';
import type { ResultList } from '../results/result-list';
import { NO_RANKS, type RankNumbers } from '../results/result-list-ranks';
import { sortFileRows, sortsWithoutMetadata } from '../results/sort-file-rows';
import { SortMetadata } from '../results/sort-metadata';
import { addToHistory, addToPool, appendPoolWord } from './keyword-pool';
import { NavigationHistory, type SearchSnapshot } from './navigation-history';
import { firstPageRows, runPagedSearch } from './paged-search';
import { NO_HOME, normalizeSnapshotScope, reconcileHome, type LibraryReplacement, type ScopeTreeLookups } from './scope-reconcile';
import type { SearchBar } from './search-bar';
import {
  isBlankQuery, rankedFacetKeys, rankedFailure, unstoredWords, rankedReplyCounts, reportedQueryText, rankedScopeFilter, rankedTagFilter, rankedView, scopeChangeAction, scopeKey, searchRequest, snapshotScope,
  storedQuery, tagChangeAction, tagChipsPassed, type RankedFacets, type ScopeAction, type ScopeNode, type SearchConditions,
} from './search-model';

export interface SearchHost {
  layout: Layout;
  query: string;
  liveQuery: string;
  rows: FileRow[];
  searching: boolean;
  sort: SortSpec;
  keywordHistory: string[];
  readonly dataset: DOMStringMap;
  readonly updateComplete: Promise<boolean>;
  requestUpdate(): void;
  setLayout(patch: Layout): void;
  searchBox(): SearchBar | null;
  resultList(): ResultList | null;
  showSearchTab(): void;
  focusListZone(): void;
  // Selections reach the panels only after the next paint; resolves once they have.
  holdSelectionUntilPainted(): Promise<void>;
  // The libraries inside an organising folder, as the library tree knows them.
  libraryIdsOfFolder(folderId: number): number[];
  // The library and tag trees: what a search asks of them and tells them.
  readonly libs: {
    // The tree's node for a library or one of its folders; null when the tree does not show it.
    scopeNodeFor(libraryId: number, dir: { dirId: number; path: string } | null): ScopeNode | null;
    selectHomeInTree(home: HomeScope): boolean;
    revealInLibraryTree(ref: ScopeRef): boolean;
    // The library and tag trees learn a selection made here (history, clear-all, similar search).
    applyTreeSelection(scope: readonly ScopeNode[] | null, tagIds: readonly number[] | null): void;
  };
  readonly tagDisplays: {
    tagsAsTreeHasThem(ids: readonly number[]): Array<{ id: number; label: string; color: string | null }> | null;
    // The tags above a tag in the tag tree, nearest first.
    ancestorIdsOf(id: number): number[];
  };
}

export interface HomeScope {
  libraryId: number | null;
  dirId: number | null;
  path: string | null;
  name: string | null;
  folderId: number | null;
}

export interface SimilarSeed {
  libraryId: number;
  fileId: number;
  fileName?: string;
}

// A similar search has a seed; a semantic search has its query instead.
interface RankedState {
  seed: SimilarSeed | null;
  semanticQuery: string | null;
  rows: FileRow[];
  scores: number[];
  facets: RankedFacets;
}

export interface SearchedConditions {
  query: string;
  scope: ScopeNode[];
  tags: Array<{ id: number; label: string; color: string | null }>;
}

export interface RunOptions {
  record?: boolean;
  quiet?: boolean;
  focusAfter?: boolean;
  ensureIncluded?: { libraryId: number; fileId: number } | null;
  // A search gone back to that named tags deleted since: it selects nothing and says which.
  goneTags?: readonly string[];
}

const soundKey = (r: FileRow) => `${r.libraryId}:${r.id}`;

const ALL_FIELDS_ON = (folderPath: boolean): Layout => ({
  searchFieldFileName: true, searchFieldFolderPath: folderPath, searchFieldTitle: true, searchFieldArtist: true,
  searchFieldDescription: true, searchFieldGenre: true, searchFieldUcs: true,
});

export class SearchOrchestrator {
  readonly history = new NavigationHistory();
  // The library tree's selection, in the order it was made.
  scope: ScopeNode[] = [];
  scopeRefs: ScopeNode['ref'][] = [];
  tags: Array<{ id: number; label: string; color: string | null }> = [];
  ranked: RankedState | null = null;
  // The similarity score of each shown row of a similar search, in the rows'
  // order; null when the reply did not score them.
  rankedScores: number[] | null = null;
  // Each shown row's rank among the rows scope and tags let through.
  rankedRanks: ReadonlyMap<string, number> | null = null;
  // The rows scope and tags let through, in ranked order (a pin keeps this order).
  rankedOrder: FileRow[] = [];
  // The ranked list's own sort, stored order (the ranking) at every new search.
  rankedSort: SortSpec = { key: '__number', direction: 'asc' };
  // The English text a semantic search searched for, when its query was translated.
  translatedQuery: string | null = null;
  // What the keyword results shown were found with (the results bar's chips); null for none.
  searched: SearchedConditions | null = null;
  private readonly sortMetadata = new SortMetadata();
  indexGeneration = 0;
  // Hits per library, folder and tag of the keyword search shown, for the trees.
  readonly facets = new KeywordFacets(() => this.indexGeneration, () => this.host.requestUpdate());
  // Run ids go on rising from one page load to the next: the native side keeps
  // the whole result (the later pages, a re-sort) of the highest id it has
  // seen, so a page loaded again after its process died, starting again from
  // one, would page and sort the search of the page before it. Milliseconds
  // since the epoch outrun any count of searches of an earlier load.
  private runId = Date.now();
  private completed = 0;
  private firstDrawn = 0;
  // The keyword search still reading its whole result (a re-sort waits for it).
  private completing: Promise<void> = Promise.resolve();
  private silentHome = false;
  // The home button or key chose the home: its scope change counts as the user's.
  private homeByUser = false;

  constructor(private readonly host: SearchHost) {}

  get currentRun(): number {
    return this.runId;
  }

  // The sort the search tab's list shows: the ranked sort in ranked mode.
  get shownSort(): SortSpec {
    return this.ranked ? this.rankedSort : this.host.sort;
  }

  // The `#` column of the search tab: the ranks of a ranked result, with their scores.
  get rankNumbers(): RankNumbers {
    if (!this.ranked || !this.rankedRanks) return NO_RANKS;
    return { intrinsicOrder: true, numberRank: this.rankedRanks, similarScores: this.rankedScores };
  }

  private leaveRanked(): void {
    // The ranked counts describe rows no longer shown; a request still waiting is dropped.
    if (this.ranked) this.facets.clear();
    this.ranked = null;
    this.translatedQuery = null;
    this.rankedScores = null;
    this.rankedRanks = null;
    this.rankedOrder = [];
  }

  get searchFields(): SearchFields {
    const l = this.host.layout;
    return this.fieldsOf(l.searchFieldFolderPath === true, l.searchFieldTitle !== false, l.searchFieldArtist !== false,
      l.searchFieldDescription !== false, l.searchFieldGenre !== false, l.searchFieldUcs !== false);
  }

  // The same fields are the same object: the lists handed them draw again only when they change.
  private fieldsOf = lastMade((folderPath: boolean, title: boolean, artist: boolean, description: boolean, genre: boolean,
    ucs: boolean): SearchFields => ({ fileName: true, folderPath, title, artist, description, genre, ucs }));

  get formatFilter(): FormatFilterState {
    return fromStoredFormatFilter(this.host.layout.formatFilterDisabled);
  }

  // The encoded filters, or null while the bar is off or lets everything through.
  get formatFilters(): RequestFormatFilters | null {
    return this.formatActive ? toRequestFormatFilters(this.formatFilter) : null;
  }

  private get formatActive(): boolean {
    return FEATURES.formatFilter && this.host.layout.formatOn === true && !isFormatFilterInactive(this.formatFilter);
  }

  // An active filter that excludes every value of some kind finds nothing; no need to ask.
  get formatExcludesAll(): boolean {
    return this.formatActive && formatFilterMatchesNothing(this.formatFilter);
  }

  private get tagMode(): 'AND' | 'OR' {
    return this.host.layout.tagMode === 'AND' ? 'AND' : 'OR';
  }

  private conditions(query: string): SearchConditions {
    return {
      query, scope: this.scope, tagIds: FEATURES.tags ? this.tags.map((t) => t.id) : [], tagMode: this.tagMode,
      formatFilters: this.formatFilters, sort: this.host.sort, searchFields: this.searchFields,
    };
  }

  // The stored form of the search shown now (smart collections save it).
  currentStoredQuery(): Record<string, unknown> {
    return storedQuery(this.conditions(this.host.query.trim()));
  }

  private snapshot(query: string): SearchSnapshot {
    return {
      query, scopeNodes: snapshotScope(this.scope), tags: this.tags.map((t) => ({ ...t })),
      sortKey: this.host.sort.key, sortDirection: this.host.sort.direction, searchFields: this.searchFields,
      similarSeed: this.ranked?.seed ? { libraryId: this.ranked.seed.libraryId, fileId: this.ranked.seed.fileId, fileName: this.ranked.seed.fileName } : null,
      semanticQuery: this.ranked?.semanticQuery ?? null,
    };
  }

  // The first rows of a search are drawn; `whole` when they are all of them.
  private publishFirstRows(whole: boolean): void {
    this.host.dataset.firstRowsId = String(++this.firstDrawn);
    this.host.dataset.firstRowsWhole = whole ? '1' : '0';
  }

  // The search the native side was last told of (null for none).
  private reported: string | null = null;

  private publishDone(report: string | null): void {
    this.reported = report;
    this.completed++;
    this.host.dataset.lastSearchId = String(this.completed);
    reportSearchSnapshot(report).catch(() => {});
  }

  private setQueryText(text: string): void {
    this.host.liveQuery = text;
    this.host.searchBox()?.showValue(text);
  }

  // ---- keyword search ------------------------------------------------------
  async run(query: string, { record, quiet = false, focusAfter = false, ensureIncluded = null, goneTags = [] }: RunOptions = {}): Promise<void> {
    record ??= !quiet;
    this.leaveRanked();
    if (!quiet) this.host.showSearchTab();
    const run = ++this.runId;
    const host = this.host;
    host.query = query;
    const trimmed = query.trim();
    const conditions = this.conditions(query);
    const searched: SearchedConditions = { query, scope: [...this.scope], tags: this.tags.map((t) => ({ ...t })) };
    const excludesAll = this.formatExcludesAll;
    const report = trimmed && !excludesAll ? JSON.stringify(storedQuery({ ...conditions, query: trimmed })) : null;
    if (trimmed && !excludesAll) this.refreshFacets();
    else this.facets.clear();
    if (!trimmed) {
      this.searched = null;
      host.rows = [];
      host.searching = false;
      await host.updateComplete;
      if (run === this.runId) this.publishDone(null);
      return;
    }
    if (record) {
      this.history.push(this.snapshot(query));
      if (trimmed !== '*') {
        host.keywordHistory = addToHistory(host.keywordHistory, trimmed);
        host.setLayout({ keywordPoolQueries: addToPool((host.layout.keywordPoolQueries as string[]) ?? [], trimmed) });
      }
    }
    if ((excludesAll && !ensureIncluded) || goneTags.length) {
      if (goneTags.length) notifications.historyTagsGone(goneTags.join(', '));
      this.searched = searched;
      host.rows = [];
      await host.updateComplete;
      if (run === this.runId) this.publishDone(null);
      return;
    }
    host.searching = true;
    const started = performance.now();
    const timings: Record<string, number> = { startedAt: started };
    let perf: Record<string, number> = {};
    let replied = started;
    const note = (reply: SearchReply, prefix: string) => {
      replied = performance.now();
      timings[`${prefix}ReplyMs`] = Math.round(replied - started);
      // The search's own figures; later pages only read what it kept.
      if (prefix === 'first') perf = (reply as { perf?: Record<string, number> }).perf ?? {};
      if (typeof reply.indexGeneration === 'number') this.indexGeneration = reply.indexGeneration;
    };
    const current = () => run === this.runId; // a newer search owns the list
    // Asked whole at once: an ensured sound may land anywhere, and a quiet
    // re-run refreshes the rows in place (a first page would move the view).
    const paged = !ensureIncluded && !quiet;
    let firstSelection: Promise<void> = Promise.resolve();
    const request = searchRequest(conditions);
    const search = runPagedSearch({
      ask: (limit) => searchFiles(query, {
        ...request,
        limit,
        runId: run,
        ensureIncluded: ensureIncluded ? { ...ensureIncluded, populationEmpty: excludesAll } : null,
      }),
      // In the search's own order: the native side pages what it kept, unsorted.
      page: (offset, limit) => searchResultsPage(conditions.sort, offset, limit),
      painted: () => new Promise<void>((resolve) => afterPaint(resolve)),
      showFirst: async (reply, whole) => {
        note(reply, 'first');
        if (current()) {
          this.searched = searched;
          this.ensuredExcludedBy = reply.ensuredExcludedBy ?? [];
        }
        host.rows = reply.files;
        await host.updateComplete;
        timings.firstRowsMs = Math.round(performance.now() - started);
        timings.firstRows = reply.files.length;
        if (!current()) return;
        this.publishFirstRows(whole);
        // The keyboard reaches the first rows at once; the rest keep the selection.
        const list = host.resultList();
        if (focusAfter && list && host.rows.length > 0 && !isModalOpen()) {
          // The list marks the row with the rows' paint; the panels follow it.
          firstSelection = host.holdSelectionUntilPainted();
          list.selectIndex(0);
          host.focusListZone();
        }
      },
      showMore: (reply, rows) => {
        note(reply, 'whole');
        host.rows = rows;
      },
      current,
    }, paged, firstPageRows(host.resultList()?.rowsToFill ?? 0));
    // When the page is free again after sending: what it did meanwhile delays the reply's handling.
    setTimeout(() => (timings.pageFreeMs = Math.round(performance.now() - started)), 0);
    this.completing = search.then(() => {}, () => {});
    try {
      await search;
      if (!current()) return;
    } catch (e) {
      if (!current()) return;
      this.searched = null;
      host.rows = [];
      notifications.searchError(errorText(e));
    }
    host.searching = false;
    await host.updateComplete;
    // Done means the panels show the selection too.
    await firstSelection;
    if (!current()) return;
    // Where a search's time went: the native search with its reply, then drawing.
    host.dataset.lastSearchTimings = JSON.stringify({
      ...timings, replyMs: Math.round(replied - started), renderMs: Math.round(performance.now() - replied), rows: host.rows.length,
      indexMs: perf.sqlMs, rowsMs: perf.mapMs, nativeMs: perf.totalNativeMs,
    });
    this.publishDone(report);
  }

  // Runs the search again with the same conditions, keeping the selection and the history.
  rerunQuiet(): void {
    if (this.ranked) this.rerunRanked();
    else if (this.host.query.trim()) void this.run(this.host.query, { quiet: true });
  }

  // Lists the scope, when nothing is searched yet: after a library's first
  // scan the highlighted scope is not left over an empty list. The box stays
  // empty, as the user typed nothing: what they type next is their search alone.
  browseWhenIdle(): void {
    if (this.ranked || this.host.liveQuery.trim() || this.host.query.trim() || this.host.rows.length > 0) return;
    void this.run('*');
    void this.emptyBoxAfterBrowse();
  }

  // The box takes the executed query when it is next drawn; emptied after that
  // unless the user has typed meanwhile.
  private async emptyBoxAfterBrowse(): Promise<void> {
    await this.host.updateComplete;
    const box = this.host.searchBox();
    await box?.updateComplete;
    if (this.host.query === '*' && !this.host.liveQuery.trim()) box?.showValue('');
  }

  // A page loaded again after its process died: the search it showed (its
  // words, in the home's scope), which the native side still holds, runs again.
  async restoreReported(): Promise<void> {
    let text: string | null = null;
    try {
      text = reportedQueryText(await getSearchSnapshot());
    } catch (e) {
      logWarn(`get_search_snapshot: ${errorText(e)}`);
    }
    if (text === null || this.host.liveQuery.trim() || this.host.query.trim()) return;
    this.setQueryText(text);
    await this.run(text);
    logInfo(`the search shown before the page was loaded again runs again: "${text}", ${this.host.rows.length} rows`);
  }

  // ---- inputs from the top bar --------------------------------------------
  onQueryChanged(query: string, source: string): void {
    this.host.liveQuery = query;
    const focus = this.host.layout.activateResultListAfterSearch !== false && (source === 'enter' || source === 'history');
    if (this.semanticMode && query.trim()) void this.runSemantic(query.trim());
    else void this.run(query, { focusAfter: focus });
  }

  // Semantic mode: only with its feature flag.
  get semanticMode(): boolean {
    return FEATURES.semanticSearch && this.host.layout.searchMode === 'semantic';
  }

  // The mode button: leaving a semantic search clears its ranked result.
  setSearchMode(mode: string): void {
    if (mode === 'semantic' && !FEATURES.semanticSearch) return;
    this.host.setLayout({ searchMode: mode === 'semantic' ? 'semantic' : 'keyword' });
    if (mode !== 'semantic' && this.ranked?.semanticQuery) {
      this.leaveRanked();
      this.host.rows = [];
      this.facets.clear();
      this.host.requestUpdate();
    }
  }

  // The ranked search shown, again, quietly: with its seed or its description.
  private rerunRanked(): void {
    const r = this.ranked;
    if (!r) return;
    if (r.seed) void this.runSimilar(r.seed, { quiet: true, record: false });
    else if (r.semanticQuery) void this.runSemantic(r.semanticQuery, { quiet: true, record: false });
  }

  onPoolWord(word: string, exclude: boolean): void {
    const next = appendPoolWord(this.host.liveQuery, word, exclude);
    if (next === null) return;
    this.setQueryText(next);
    void this.run(next);
  }

  clearSearch(): void {
    this.setQueryText('');
    void this.run('');
  }

  // Everything back to nothing; with the home target the home scope is selected without browsing.
  clearAll(): void {
    this.leaveRanked();
    this.scope = [];
    this.scopeRefs = [];
    this.tags = [];
    this.host.libs.applyTreeSelection([], []);
    this.clearSearch();
    if (this.host.layout.clearScopeTarget === 'home') this.selectHome(true);
  }

  get home(): HomeScope | null {
    const h = this.host.layout.homeNode as HomeScope | undefined;
    return h && (h.libraryId !== null || h.folderId !== null) ? h : null;
  }

  private homeNode(): ScopeNode | null {
    const h = this.home;
    if (!h) return null;
    const name = h.name ?? '';
    if (h.folderId !== null) {
      return { ref: { kind: 'org', id: h.folderId, libraryId: null }, name, color: null, libraryIds: this.host.libraryIdsOfFolder(h.folderId) };
    }
    if (h.dirId !== null && h.libraryId !== null) {
      return { ref: { kind: 'dir', id: h.dirId, libraryId: h.libraryId }, name, color: null, libraryIds: [h.libraryId], path: h.path ?? '' };
    }
    return { ref: { kind: 'lib', id: h.libraryId!, libraryId: h.libraryId! }, name, color: null, libraryIds: [h.libraryId!] };
  }

  // Selects the home scope; the silent form (start-up, clear-all) does not browse it.
  // The library tree chooses: it finds a home folder again by its path, opens
  // what lies above the home's row and scrolls to it, and takes all libraries
  // for a home that is gone or hidden by the active library set.
  selectHome(silent: boolean): void {
    this.silentHome = silent;
    this.homeByUser = !silent;
    if (this.host.libs.selectHomeInTree(this.home ?? NO_HOME)) return;
    this.homeByUser = false;
    const node = this.homeNode();
    this.onScopeSelectionChanged(node ? [node] : [], false, !silent);
  }

  // Assistants search within the home the user chose.
  tellHome(): void {
    const h = this.home;
    const args = {
      folderId: h?.folderId ?? null,
      libraryId: h && h.folderId === null ? h.libraryId : null,
      dirPath: h && h.folderId === null && h.dirId !== null ? h.path : null,
    };
    setMcpHomeScope(args).catch(() => {});
  }

  // ---- after the library tree settled on a change of libraries ---------------
  // The selection and the history's scopes follow the tree; the home is checked
  // (a gone home library may have been replaced by an import); the counts of
  // the search shown are asked again.
  async onLibrariesSettled(tree: ScopeTreeLookups): Promise<void> {
    this.normalizeScopes(tree);
    await this.remapHome(tree, () => this.readReplacements());
    this.refreshFacets();
  }

  // The counts per library, folder and tag of the search shown, asked again
  // (its catalogue changed under it, its rows did not).
  refreshFacetCounts(): void {
    this.refreshFacets();
  }

  // A list the native side cannot give counts as no replacement.
  private async readReplacements(): Promise<LibraryReplacement[]> {
    const native = await getLibraryReplacements().catch((e) => {
      logWarn(`get_library_replacements: ${errorText(e)}`);
      return null;
    });
    return [...this.importedReplacements, ...(native ?? [])];
  }

  // Replacements reported by this run's library imports: the tree may settle
  // on the imported libraries before the native list of replacements has them.
  private importedReplacements: LibraryReplacement[] = [];

  noteLibraryImport(replacements: readonly LibraryReplacement[]): void {
    this.importedReplacements.push(...replacements);
  }

  // After an import, once the tree shows the imported libraries.
  async remapHomeAfterImport(tree: ScopeTreeLookups): Promise<void> {
    await this.remapHome(tree, () => Promise.resolve(this.importedReplacements));
  }

  private normalizeScopes(tree: ScopeTreeLookups): void {
    const scope = tree.normalize(this.scope);
    const keys = (nodes: readonly ScopeNode[]) => nodes.map((n) => `${scopeKey(n.ref)}|${n.name}|${n.color}`).join(',');
    if (keys(scope) !== keys(this.scope)) {
      this.scope = scope;
      this.scopeRefs = scope.map((n) => n.ref);
      this.host.requestUpdate();
    }
    for (const n of scope) this.knownNodes.set(scopeKey(n.ref), n);
    this.history.mapEntries((s) => {
      const { refs, nodes } = normalizeSnapshotScope(s.scopeNodes, this.knownNodes, tree);
      for (const n of nodes) this.knownNodes.set(scopeKey(n.ref), n);
      return { ...s, scopeNodes: refs };
    });
  }

  private async remapHome(tree: ScopeTreeLookups, replacements: () => Promise<readonly LibraryReplacement[]>): Promise<void> {
    const next = await reconcileHome(this.home, tree, replacements);
    if (!next) return;
    this.host.setLayout({ homeNode: next });
    this.tellHome();
  }

  private refreshFacets(): void {
    if (this.ranked) {
      this.refreshRankedFacets();
      return;
    }
    const query = this.host.query;
    if (!query.trim() || this.formatExcludesAll) return;
    const conditions = this.conditions(query);
    this.facets.schedule(() => getFacetCounts(query, searchRequest(conditions)));
  }

  // ---- tags renamed, recoloured or deleted -----------------------------------
  // The selected tags, the tags the shown results were found with and every
  // history entry's, as `relabel` names them now (deleted ones left out). The
  // tag tree reports a deleted selected tag itself, and the search runs again then.
  relabelTags(relabel: <T extends ShownTag>(tags: T[]) => T[]): void {
    this.tags = relabel(this.tags);
    if (this.searched) {
      const tags = relabel(this.searched.tags);
      if (tags !== this.searched.tags) this.searched = { ...this.searched, tags };
    }
    this.history.mapEntries((s) => {
      const tags = relabel(s.tags);
      if (tags === s.tags) return s;
      // A deleted tag leaves the entry's chips but stays named as gone.
      const kept = new Set(tags.map((t) => t.id));
      const gone = s.tags.filter((t) => !kept.has(t.id)).map((t) => t.label);
      return gone.length ? { ...s, tags, goneTags: [...(s.goneTags ?? []), ...gone] } : { ...s, tags };
    });
    this.host.requestUpdate();
  }

  // ---- conditions from the trees and the filter bar -------------------------
  onScopeSelectionChanged(nodes: ScopeNode[], removal: boolean, userInitiated: boolean): void {
    this.scope = nodes;
    this.scopeRefs = nodes.map((n) => n.ref);
    for (const n of nodes) this.knownNodes.set(scopeKey(n.ref), n);
    this.host.requestUpdate();
    if (this.revealingInTree) return;
    const silentHome = this.silentHome;
    this.silentHome = false;
    userInitiated ||= this.homeByUser;
    this.homeByUser = false;
    if (this.ranked) {
      // Narrowing to nothing or to a folder: a re-run no longer keeps the earlier scope.
      if (nodes.length === 0 || nodes.some((n) => n.ref.kind === 'dir')) this.forgetRankedScope();
      this.narrowRanked();
      return;
    }
    this.act(scopeChangeAction({ liveQuery: this.host.liveQuery, selected: nodes.length, removal, userInitiated, silentHome }));
  }

  removeScope(key: string): void {
    this.onScopeSelectionChanged(this.scope.filter((n) => scopeKey(n.ref) !== key), true, true);
    this.host.libs.applyTreeSelection(this.scope, null);
  }

  onTagSelectionChanged(tags: Array<{ id: number; label: string; color: string | null }>, cause: string): void {
    this.tags = tags;
    this.host.requestUpdate();
    if (this.ranked) {
      if (tags.length === 0) this.forgetRankedScope();
      this.narrowRanked();
      return;
    }
    this.act(tagChangeAction({ liveQuery: this.host.liveQuery, selected: tags.length, cause }));
  }

  private act(action: ScopeAction): void {
    const live = this.host.liveQuery;
    if (action.run === 'live') {
      void this.run(live.trim() ? live : '', { quiet: false });
    } else if (action.run === 'browse') {
      this.setQueryText('*');
      void this.run('*');
    } else if (action.run === 'clear') {
      this.setQueryText('');
      ++this.runId; // a search in flight no longer owns the list
      this.host.query = '';
      this.host.rows = [];
      this.host.searching = false;
    }
  }

  onFormatFilterChanged(filter: FormatFilterState): void {
    this.host.setLayout({ formatFilterDisabled: toStoredFormatFilter(filter) });
    this.afterFormatChange();
  }

  toggleFormatBar(): void {
    this.host.setLayout({ formatOn: this.host.layout.formatOn !== true });
    if (!isFormatFilterInactive(this.formatFilter)) this.afterFormatChange();
  }

  private afterFormatChange(): void {
    if (this.ranked) this.rerunRanked();
    else if (this.host.query.trim()) void this.run(this.host.query, { quiet: true });
  }

  onTagModeChanged(mode: string): void {
    this.host.setLayout({ tagMode: mode });
    if (this.ranked) this.narrowRanked();
    else if (this.host.query.trim()) void this.run(this.host.query, { quiet: true });
  }

  // ---- search fields -------------------------------------------------------
  tellSearchFields(): void {
    setMcpSearchFields(this.searchFields).catch((e) => logWarn(`set_mcp_search_fields: ${errorText(e)}`));
  }

  private applySearchFields(patch: Layout): void {
    this.host.setLayout(patch);
    this.tellSearchFields();
    if (this.host.query.trim()) void this.run(this.host.query, { quiet: true });
  }

  onSearchFieldChanged(field: string, value: boolean): void {
    if (field === 'fileName') return; // the file name is always searched
    this.applySearchFields({ [`searchField${field[0]!.toUpperCase()}${field.slice(1)}`]: value });
  }

  selectAllSearchFields(): void {
    this.applySearchFields(ALL_FIELDS_ON(true));
  }

  resetSearchFields(): void {
    this.applySearchFields({ ...ALL_FIELDS_ON(false), tagMode: 'OR', clearScopeTarget: 'all', similarPopulation: 'all' });
  }

  // ---- sorting -------------------------------------------------------------
  async onSortChanged(sort: SortSpec): Promise<void> {
    if (sort.key === '__collection') return;
    const ranked = this.ranked;
    if (ranked) {
      this.rankedSort = { key: sort.key, direction: sort.direction };
      this.narrowRanked(false);
      // A sort by embedded metadata waits for it; a newer search drops it.
      if (await this.sortMetadata.ensure(ranked.rows, sort.key) && this.ranked === ranked) this.narrowRanked(false);
      return;
    }
    if (sort.key === '__number') return;
    this.host.sort = { key: sort.key, direction: sort.direction };
    this.host.setLayout({ resultListSortKey: sort.key, resultListSortDirection: sort.direction });
    this.history.updateCurrent({ sortKey: sort.key, sortDirection: sort.direction });
    if (this.host.rows.length === 0) return;
    const run = this.runId;
    const turn = ++this.sortTurn;
    const current = () => run === this.runId && turn === this.sortTurn; // no newer search or sort
    // The search's rows all listed first: its later pages would land after a new order.
    await this.completing;
    if (!current()) return;
    // The rows are all here: drawn at once in the window's own order; the
    // native order, the one that counts, takes its place when it arrives.
    if (sortsWithoutMetadata(sort.key)) {
      this.host.rows = sortFileRows(this.host.rows, sort.key, sort.direction);
      await this.host.updateComplete;
      if (!current()) return;
      this.host.dataset.firstSortedId = String(turn);
    }
    try {
      // The native order as pages of the kept result: ordering and sending
      // thousands of rows costs far more than the screenful that is seen first.
      const { key, direction } = this.host.sort;
      const order = { key, direction };
      const listed = await runPagedSearch({
        ask: (limit) => (limit === null ? sortSearchResults(order) : searchResultsPage(order, 0, limit)),
        page: (offset, limit) => searchResultsPage(order, offset, limit),
        painted: () => new Promise<void>((resolve) => afterPaint(resolve)),
        showFirst: async (reply, whole) => {
          if (!current()) return;
          // Until the rest comes, the rows after the first page stay as listed.
          const first = new Set(reply.files.map(soundKey));
          this.host.rows = whole ? reply.files : reply.files.concat(this.host.rows.filter((r) => !first.has(soundKey(r))));
          await this.host.updateComplete;
        },
        showMore: (_reply, rows) => {
          if (current()) this.host.rows = rows;
        },
        current,
      }, true, firstPageRows(this.host.resultList()?.rowsToFill ?? 0));
      if (listed === null || !current()) return;
      await this.host.updateComplete;
      if (current()) this.host.dataset.lastSortId = String(turn);
    } catch (err) {
      notifications.resultSortError(errorText(err));
    }
  }

  private sortTurn = 0;

  // ---- history -------------------------------------------------------------
  go(steps: number): void {
    this.apply(this.history.go(steps));
  }

  back(): void {
    this.apply(this.history.back());
  }

  forward(): void {
    this.apply(this.history.forward());
  }

  private apply(s: SearchSnapshot | null): void {
    if (!s) return;
    // Nodes the tree still knows come back; the tree drops the others.
    this.scope = this.scopeFromSnapshot(s);
    this.scopeRefs = this.scope.map((n) => n.ref);
    // Tags renamed since read as they are called now; deleted ones are left
    // out, and the search, which named them, then selects nothing.
    const shown = this.host.tagDisplays.tagsAsTreeHasThem(s.tags.map((t) => t.id));
    this.tags = shown ?? s.tags.map((t) => ({ ...t }));
    const goneTags = [...(s.goneTags ?? []), ...(shown ? s.tags.filter((t) => !shown.some((k) => k.id === t.id)).map((t) => t.label) : [])];
    this.host.libs.applyTreeSelection(this.scope, this.tags.map((t) => t.id));
    if (s.similarSeed) {
      void this.runSimilar(s.similarSeed, { record: false, restore: s });
      return;
    }
    if (s.semanticQuery && FEATURES.semanticSearch) {
      void this.runSemantic(s.semanticQuery, { record: false, restore: s });
      return;
    }
    this.host.sort = { key: s.sortKey, direction: s.sortDirection };
    this.host.setLayout({
      resultListSortKey: s.sortKey, resultListSortDirection: s.sortDirection,
      searchFieldFolderPath: s.searchFields.folderPath, searchFieldTitle: s.searchFields.title,
      searchFieldArtist: s.searchFields.artist, searchFieldDescription: s.searchFields.description,
      searchFieldGenre: s.searchFields.genre, searchFieldUcs: s.searchFields.ucs,
    });
    this.tellSearchFields();
    this.setQueryText(s.query);
    void this.run(s.query, { record: false, goneTags });
  }

  // Snapshots keep the nodes' keys; the full nodes are those of this run's selections.
  private knownNodes = new Map<string, ScopeNode>();

  private scopeFromSnapshot(s: SearchSnapshot): ScopeNode[] {
    return s.scopeNodes.flatMap((n) => {
      const known = this.knownNodes.get(n.key);
      return known ? [{ ...known, name: n.name, color: n.color, libraryIds: [...n.libraryIds] }] : [];
    });
  }

  // Menu entries: a label for each snapshot before / after the cursor, nearest first.
  historyMenu(dir: 'back' | 'forward'): Array<{ steps: number; label: string; snapshot: SearchSnapshot }> {
    return this.history.menu(dir).map((s, i) => ({ steps: dir === 'back' ? -(i + 1) : i + 1, label: historyLabel(s), snapshot: s }));
  }

  // ---- revealing a sound in the library -------------------------------------
  // Its folder (or library) becomes the scope, listed whole with the sound in it, and the row selected.
  async revealInLibrary(libraryId: number, fileId: number): Promise<void> {
    let node: ScopeNode | null = null;
    try {
      const where = await resolveFileScope(libraryId, fileId);
      const dir = where.dirId !== null && where.dirId !== undefined && where.dirPath ? { dirId: where.dirId, path: where.dirPath } : null;
      node = this.host.libs.scopeNodeFor(where.libraryId, dir);
    } catch (e) {
      logWarn(`resolve_file_scope: ${errorText(e)}`);
    }
    if (!node) {
      notify.error(msg('このファイルが属するライブラリを特定できませんでした', { id: 'notifications.reveal-in-library-scope-error' }));
      return;
    }
    const tags = await this.tagChipsPassedBy(libraryId, fileId);
    this.leaveRanked();
    this.scope = [node];
    this.scopeRefs = [node.ref];
    this.knownNodes.set(scopeKey(node.ref), node);
    const tagsChanged = tags.length !== this.tags.length;
    this.tags = tags;
    this.host.libs.applyTreeSelection(this.scope, tagsChanged ? tags.map((t) => t.id) : null);
    this.setQueryText('*');
    // A category that lets nothing through leaves this sound out too.
    this.openFormatParts([]);
    const ensureIncluded = { libraryId, fileId };
    this.ensuredExcludedBy = [];
    const listing = this.run('*', { ensureIncluded });
    const run = this.runId;
    await listing;
    // Listed though parts of the format filter leave it out: those parts go,
    // as chips it does not match do, and its folder is listed under the rest.
    if (run === this.runId && this.ensuredExcludedBy.length && this.openFormatParts(this.ensuredExcludedBy)) {
      await this.run('*', { ensureIncluded, record: false });
    }
    const index = this.host.rows.findIndex((r) => r.libraryId === libraryId && r.id === fileId);
    if (index >= 0) this.host.resultList()?.selectIndex(index);
    // The tree shows where the sound lives; the scope it reports back is the
    // one just listed, so it starts no search of its own.
    this.revealingInTree = true;
    try {
      this.host.libs.revealInLibraryTree(node.ref);
    } finally {
      this.revealingInTree = false;
    }
  }

  private revealingInTree = false;
  // The format filter's parts that left out the sound the last search was asked to include.
  private ensuredExcludedBy: readonly string[] = [];

  // Lets the named parts of an active format filter (and any that lets
  // nothing through) through again; whether it changed.
  private openFormatParts(requestKeys: readonly string[]): boolean {
    if (!this.formatActive) return false;
    const before = this.formatFilter;
    const after = openedFor(before, requestKeys);
    if (after === before) return false;
    this.host.setLayout({ formatFilterDisabled: toStoredFormatFilter(after) });
    return true;
  }

  // The tag chips a sound shown in its folder keeps: those that do not leave
  // it out, so the list never shows it under chips it does not match. When
  // its tags cannot be read, none.
  private async tagChipsPassedBy(libraryId: number, fileId: number): Promise<Array<{ id: number; label: string; color: string | null }>> {
    if (!this.tags.length) return this.tags;
    try {
      const [meta] = await getFilesMetadataBatch<{ tagIds?: number[] }>([{ libraryId, fileId }]);
      const carried = new Set((meta?.tagIds ?? []).flatMap((id) => [id, ...this.host.tagDisplays.ancestorIdsOf(id)]));
      return tagChipsPassed(this.tags, carried, this.tagMode);
    } catch (e) {
      logWarn(`get_files_metadata_batch: ${errorText(e)}`);
      return [];
    }
  }

  // ---- similar sounds --------------------------------------------------------
  // True once the search answered and its result is shown.
  async runSimilar(seed: SimilarSeed, { quiet = false, record = true, restore = null }: { quiet?: boolean; record?: boolean; restore?: SearchSnapshot | null } = {}): Promise<boolean> {
    if (!quiet) this.host.showSearchTab();
    const run = ++this.runId;
    const host = this.host;
    const layout = host.layout;
    const scope = this.rankedScope(layout, 'similar');
    host.searching = true;
    let reply: SimilarReply = { files: [], similarScores: [] };
    let kept = false;
    try {
      if (!this.formatExcludesAll) {
        const req = { seed: { libraryId: seed.libraryId, fileId: seed.fileId }, scope, formatFilters: this.formatFilters };
        reply = await searchSimilar(req);
      }
      if (run !== this.runId) return false;
      this.enterSimilar(seed, { record, restore });
      this.ranked = {
        seed,
        semanticQuery: null,
        rows: reply.files ?? [],
        scores: reply.similarScores ?? [],
        facets: { libraryMembers: {}, dirMembers: {}, tagMembers: {}, ...(reply.similarFacets ?? {}) },
      };
      if (typeof reply.indexGeneration === 'number') this.indexGeneration = reply.indexGeneration;
      this.narrowRanked(false);
      this.showRankedFacets(reply);
    } catch (e) {
      if (run !== this.runId) return false;
      // Nothing was changed yet: the list, the search box and the picks stay,
      // and so does the search the native side holds for them.
      kept = true;
      await showSimilarFailure(errorText(e));
    }
    host.searching = false;
    await host.updateComplete;
    if (run === this.runId) this.publishDone(kept ? this.reported : null);
    return !kept && run === this.runId;
  }

  // A similar search that answered: it starts from all the seed's neighbours
  // (scope and tags narrow afterwards), with an empty box, in rank order.
  private enterSimilar(seed: SimilarSeed, { record, restore }: { record: boolean; restore: SearchSnapshot | null }): void {
    const host = this.host;
    if (!restore) {
      this.scope = [];
      this.scopeRefs = [];
      this.tags = [];
      host.libs.applyTreeSelection([], []);
    }
    host.query = '';
    this.setQueryText('');
    this.facets.clear();
    this.searched = null;
    this.translatedQuery = null;
    this.rankedSort = { key: '__number', direction: 'asc' };
    this.sortMetadata.clear();
    if (record) this.history.push({ ...this.snapshot(''), scopeNodes: [], tags: [], similarSeed: { libraryId: seed.libraryId, fileId: seed.fileId, fileName: seed.fileName }, semanticQuery: null });
  }

  // The scope the ranked search shown was sent with (null: every library).
  appliedRankedScope: Record<string, unknown> | null = null;

  // The libraries the ranked search shown ranked: null for every library.
  get rankedLibraryIds(): number[] | null {
    const ids = this.appliedRankedScope?.libraryIds;
    return Array.isArray(ids) ? (ids as number[]) : null;
  }

  private lastRankedScope: { similar: Record<string, unknown> | null; semantic: Record<string, unknown> | null } = { similar: null, semantic: null };

  private forgetRankedScope(): void {
    const mode = this.ranked?.seed ? 'similar' : 'semantic';
    this.lastRankedScope[mode] = null;
  }

  // The scope a ranked search sends: with the population "current", the
  // libraries and tags picked now, else the previous search's of the same mode
  // (a re-run keeps its scope); with "all", none.
  private rankedScope(layout: Layout, mode: 'similar' | 'semantic'): Record<string, unknown> | null {
    let scope: Record<string, unknown> | null = null;
    if (layout.similarPopulation === 'current') {
      const req = searchRequest(this.conditions(''));
      const libraryIds = req.libraryIds ?? (req.libraryId !== null ? [req.libraryId] : null);
      scope = libraryIds || req.tagIds ? { libraryIds, tagIds: req.tagIds, tagMode: req.tagMode } : this.lastRankedScope[mode];
    }
    this.lastRankedScope[mode] = scope;
    this.appliedRankedScope = scope;
    return scope;
  }

  // ---- description search ---------------------------------------------------
  // The sounds that match a description in words, best first; the text becomes
  // the query, scope and tags then narrow the ranked rows as for a similar search.
  async runSemantic(query: string, { quiet = false, record = true, restore = null }: { quiet?: boolean; record?: boolean; restore?: SearchSnapshot | null } = {}): Promise<void> {
    if (!quiet) this.host.showSearchTab();
    const run = ++this.runId;
    const host = this.host;
    const scope = this.rankedScope(host.layout, 'semantic');
    if (!restore) {
      this.scope = [];
      this.scopeRefs = [];
      this.tags = [];
      host.libs.applyTreeSelection([], []);
    }
    host.query = query;
    host.liveQuery = query;
    this.setQueryText(query);
    this.facets.clear();
    this.searched = null;
    this.ranked = { seed: null, semanticQuery: query, rows: [], scores: [], facets: { libraryMembers: {}, dirMembers: {}, tagMembers: {} } };
    this.rankedSort = { key: '__number', direction: 'asc' };
    this.sortMetadata.clear();
    if (record) this.history.push({ ...this.snapshot(''), scopeNodes: [], tags: [], similarSeed: null, semanticQuery: query });
    host.searching = true;
    let reply: SemanticReply = { files: [], similarScores: [], translatedQuery: null };
    try {
      if (!this.formatExcludesAll) reply = await searchSemantic({ query, scope, formatFilters: this.formatFilters });
      if (run !== this.runId) return;
      this.ranked = {
        seed: null,
        semanticQuery: query,
        rows: reply.files ?? [],
        scores: reply.similarScores ?? [],
        facets: { libraryMembers: {}, dirMembers: {}, tagMembers: {}, ...(reply.similarFacets ?? {}) },
      };
      this.translatedQuery = reply.translatedQuery ?? null;
      if (typeof reply.indexGeneration === 'number') this.indexGeneration = reply.indexGeneration;
      this.narrowRanked(false);
      this.showRankedFacets(reply);
    } catch (e) {
      if (run !== this.runId) return;
      this.leaveRanked();
      host.rows = [];
      showRankedFailure(errorText(e));
    }
    host.searching = false;
    await host.updateComplete;
    if (run === this.runId) this.publishDone(null);
  }

  // Leaves ranked mode (the seed chip's ×) and searches as after a removal.
  clearSimilar(): void {
    this.leaveRanked();
    void this.run(this.host.liveQuery, { quiet: false });
  }

  // The ranked rows that the chosen scope and tags let through, in ranked order
  // (or sorted by a column on the client), each with its rank and score.
  private narrowRanked(record = true): void {
    const r = this.ranked;
    if (!r) return;
    const scope = rankedScopeFilter(this.scope, r.facets);
    const tags = rankedTagFilter(this.tags.map((t) => t.id), this.tagMode, r.facets);
    const view = rankedView(r.rows, r.scores, scope, tags, this.rankedSort, this.sortMetadata.map);
    this.host.rows = view.rows;
    this.rankedScores = view.scores;
    this.rankedRanks = view.ranks;
    this.rankedOrder = view.ranked;
    if (record) {
      this.host.showSearchTab();
      this.refreshRankedFacets();
      this.history.push({ ...this.snapshot('') });
    }
  }

  // The trees' counts of a ranked search that answered: those of its reply
  // while nothing narrows it, else counted again for the rows let through.
  private showRankedFacets(reply: SimilarReply): void {
    const counts = rankedReplyCounts(reply.similarFacets, reply.indexGeneration);
    if (counts && this.scope.length === 0 && this.tags.length === 0) this.facets.show(counts);
    else this.refreshRankedFacets();
  }

  // Counted a moment after the scope and tags settle; the counts shown stay until then.
  private refreshRankedFacets(): void {
    const r = this.ranked;
    if (!r) return;
    const scope = rankedScopeFilter(this.scope, r.facets);
    const tags = rankedTagFilter(this.tags.map((t) => t.id), this.tagMode, r.facets);
    const { forLibraries, forTags } = rankedFacetKeys(r.rows, scope, tags);
    this.facets.schedule(() => similarFacetsForKeys(forLibraries, forTags), 'similar_facets_for_keys');
  }
}

// A seed without an embedding: still being analysed, its results not
// stored, or never to be while the audio model is not installed.
export async function showSimilarFailure(text: string): Promise<void> {
  const kind = rankedFailure(text);
  if (kind === 'indexPreparing' || kind === 'resultsUnstored') {
    const status = await semanticModelStatus().catch((e: unknown) => {
      logWarn(`semantic_model_status: ${errorText(e)}`);
      return null;
    });
    if (status?.audioModel === false) return notifications.similarModelMissing();
  }
  showRankedFailure(text);
}

// The notice of a failed ranked search: the preparing index, a vanished seed,
// missing semantic model files, or the search error with the reply's text.
export function showRankedFailure(text: string): void {
  const kind = rankedFailure(text);
  if (kind === 'indexPreparing') notifications.similarIndexPreparing();
  else if (kind === 'seedMissing') notifications.similarSeedMissing();
  else if (kind === 'decoderMissing') notifications.similarSeedNeedsDecoder();
  else if (kind === 'analysisFailed') notifications.similarSeedAnalysisFailed();
  else if (kind === 'resultsUnstored') notifications.similarSeedUnstored(unstoredWords(text));
  else if (kind === 'modelMissing') notifications.semanticModelMissing();
  else notifications.searchError(text);
}

export function historyLabel(s: SearchSnapshot): string {
  const parts: string[] = [];
  if (s.semanticQuery) parts.push(`“${s.semanticQuery}”`);
  for (const n of s.scopeNodes) parts.push(n.name);
  for (const t of s.tags) parts.push(`#${t.label}`);
  if (s.similarSeed) parts.push(msg('類似', { id: 'app-shell.history.similar-chip' }));
  else if (!isBlankQuery(s.query)) parts.push(s.query.trim());
  return parts.length ? parts.join(' · ') : msg('すべてのライブラリ', { id: 'app-shell.history.all-libraries' });
}
