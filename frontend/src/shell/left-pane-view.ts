// The left pane's contents as the shell wires them: the library, tag and
// collection sections with their header buttons, each tree given what it shows
// from the layout and the search, and its events routed to the search, the
// menus, the tabs and the layout.
import { lastMade } from '../core/memo';
import { html, nothing } from 'lit';
import { FEATURES } from '../core/features';
import type { Layout } from '../layout/schema';
import { openLibraryAddMenu, openLibraryMenu, openLibrarySetMenu, type LibraryMenuRequest } from '../menus/library-menu';
import { openTagMenu, type TagMenuRequest } from '../menus/tag-menu';
import type { ScopeNode } from '../search/search-model';
import type { NodeClick, CollectionTabs } from '../tabs/collection-tabs';
import type { DropsController } from './drops-controller';
import type { AnalysisProgress } from './analysis-progress';
import type { LibraryTree } from '../trees/library-tree';
import type { LayoutStore } from './layout-store';
import type { LibraryWiring } from './library-wiring';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import type { SettingsHost } from '../dialogs/settings-host';
import { homeHiddenBySet } from '../trees/library-home';
import type { HomeNode } from '../trees/library-tree-model';
import '../trees/library-tree';
import '../trees/library-section-actions';
import '../trees/tag-section';
import '../trees/collection-section';
import './left-pane';

// What the left pane reads of the window; the shell is one.
export interface LeftPaneHost {
  readonly analysis: AnalysisProgress;
  readonly collectionTabs: CollectionTabs;
  readonly drops: DropsController;
  readonly layout: Layout;
  readonly layoutStore: LayoutStore;
  readonly libs: LibraryWiring;
  readonly playback: PlaybackOrchestrator;
  readonly search: SearchOrchestrator;
  setLayout(patch: Layout): void;
  readonly settingsHost: SettingsHost;
}

type Point = CustomEvent<{ x: number; y: number }>;
type Expanded = CustomEvent<{ libs: number[]; folders: string[]; orgs: number[] }>;
type TextEvent = CustomEvent<{ text: string }>;
type Toggle = CustomEvent<{ on: boolean }>;

// The library tree's expanded state as the layout keeps it (organising folders as "of:<id>").
const libraryExpanded = lastMade((stored: unknown) => {
  const t = (stored as { libs?: number[]; folders?: string[] } | undefined) ?? {};
  const folders = t.folders ?? [];
  return { libs: t.libs ?? [], folders: folders.filter((f) => !f.startsWith('of:')),
    orgs: folders.filter((f) => f.startsWith('of:')).map((f) => Number(f.slice(3))) };
});

const tagsExpanded = lastMade((stored: unknown) => new Set((stored as { tags?: number[] } | undefined)?.tags ?? []));

export function renderLeftPane(shell: LeftPaneHost) {
  const l = shell.layout;
  const search = shell.search;
  const libs = shell.libs;
  const labels = shell.settingsHost.opLabels;
  const analysis = shell.analysis.forLibraryTree(shell.analysis.state);
  const scratch = shell.analysis.forScratch(shell.analysis.state);
  const rowScale = Number(l.rowSpacingScale ?? 100);
  const home = (l.homeNode as HomeNode | undefined) ?? null;
  const set = (patch: Layout) => shell.setLayout(patch);
  const filterText = (key: string) => (e: TextEvent) => {
    e.stopPropagation();
    set({ [key]: e.detail.text });
  };
  return html`<left-pane ?libraries-visible=${l.librariesVisible !== false} ?tags-visible=${l.tagsVisible !== false}
      ?collections-visible=${l.collectionsVisible !== false}
      .leftW=${Number(l.leftW ?? 250)} .tagsH=${Number(l.tagsH ?? 180)} .collsH=${Number(l.collsH ?? 180)}
      @pane-metrics-changed=${(e: CustomEvent<Layout>) => shell.layoutStore.resize(e.detail)}>
      <library-home-title slot="libraries-title-action" @library-home-requested=${() => search.selectHome(false)}></library-home-title>
      <library-section-actions slot="libraries-actions" ?filter-on=${l.libraryTreeFilterOn === true}
        @library-add-menu=${(e: Point) => openLibraryAddMenu(libs.menuHost, e.detail.x, e.detail.y)}
        @library-header-menu=${(e: Point) => openLibraryMenu(libs.menuHost, { x: e.detail.x, y: e.detail.y, source: 'header', target: null })}></library-section-actions>
      <div slot="libraries">
        <library-tree .selection=${search.scopeRefs} .expanded=${libraryExpanded(l.treeExpanded)} .opIndex=${labels?.library ?? null}
        .rowScale=${rowScale} .home=${home} ?home-evicted=${homeHiddenBySet(home, libs.librarySets, libs.activeSetUuid)}
        ?library-set-menu-open=${libs.setMenuOpen}
        .facetCounts=${search.facets.counts}
        .embeddingLibraries=${analysis.embedding} .analysisFailures=${analysis.failures} .analysisDecoderMissing=${analysis.decoderMissing} .analysisUnstored=${analysis.unstored}
        .analysisAbsent=${analysis.absent} .analysisNeedsRescan=${analysis.needsRescan}
        ?filter-on=${l.libraryTreeFilterOn === true} filter-text=${String(l.libraryTreeFilterText ?? '')}
        ?show-out-of-set=${l.libraryTreeShowOutOfSet === true}
        @scan-finished=${libs.onScanFinished} @database-cleared=${libs.onDatabaseCleared} @library-add-requested=${() => void libs.add()}
        @library-context-menu=${(e: CustomEvent<LibraryMenuRequest>) => openLibraryMenu(libs.menuHost, e.detail)}
        @library-set-menu=${(e: Point) => openLibrarySetMenu(libs.menuHost, e.detail.x, e.detail.y)}
        @library-filter-toggled=${(e: Toggle) => libs.toggleTreeFilter('library', e.detail.on)}
        @expand-changed=${(e: Expanded) => set({ treeExpanded: { libs: e.detail.libs, folders: [...e.detail.folders, ...e.detail.orgs.map((o) => `of:${o}`)] } })}
        @tree-filter-input=${filterText('libraryTreeFilterText')}
        @scope-selection-changed=${(e: CustomEvent<{ nodes: ScopeNode[]; removal?: boolean; userInitiated?: boolean }>) =>
          search.onScopeSelectionChanged(e.detail.nodes, e.detail.removal === true, e.detail.userInitiated === true)}
        @tree-settled=${libs.onTreeSettled} @libraries-changed=${(e: Event) => {
          shell.analysis.librariesListed(e.currentTarget as LibraryTree);
          libs.onTreeSettled(e);
        }}></library-tree>
      </div>
      ${FEATURES.tags
        ? html`<tag-section-actions slot="tags-actions" ?filter-on=${l.tagTreeFilterOn === true}></tag-section-actions>
          <tag-section slot="tags" .expanded=${tagsExpanded(l.tagTreeExpanded)} .rowScale=${rowScale}
            ?filter-on=${l.tagTreeFilterOn === true} filter-text=${String(l.tagTreeFilterText ?? '')}
            ?full-path=${l.tagFullPath === true} .opIndex=${labels?.tag ?? null}
            .facetCounts=${search.facets.counts}
            @tag-context-menu=${(e: CustomEvent<TagMenuRequest>) => openTagMenu(libs.tagMenuHost, e.detail)}
            @tag-expand-changed=${(e: CustomEvent<{ tags: number[] }>) => set({ tagTreeExpanded: { tags: e.detail.tags } })}
            @tag-filter-toggled=${(e: Toggle) => libs.toggleTreeFilter('tag', e.detail.on)}
            @tree-filter-input=${filterText('tagTreeFilterText')}
            @tag-selection-changed=${(e: CustomEvent<{ tags: Array<{ id: number; label: string; color: string | null }>; cause?: string }>) =>
              search.onTagSelectionChanged(e.detail.tags, e.detail.cause ?? 'select')}></tag-section>`
        : nothing}
      <collection-section-actions slot="collections-actions" ?filter-on=${l.collectionTreeFilterOn === true}></collection-section-actions>
      <collection-section slot="collections" .opIndex=${labels?.collection ?? null} @scratch-add-requested=${() => shell.drops.pickIntoScratch()}
        @collection-node-clicked=${(e: CustomEvent<NodeClick>) => shell.collectionTabs.openFromTree(e.detail)}
        @collection-lock-toggle-requested=${(e: CustomEvent<{ id: number; locked: boolean }>) => void shell.collectionTabs.requestLock(e.detail.id, e.detail.locked)}
        @smart-warnings=${(e: CustomEvent<{ ids: number[] }>) => shell.collectionTabs.closeBroken(e.detail.ids)}
        .previewId=${shell.collectionTabs.previewId} .pinnedIds=${shell.collectionTabs.openIds} .scratchCount=${shell.collectionTabs.scratchCount}
        .checkCount=${shell.playback.checkedKeys.size} .historyCount=${shell.playback.playedKeys.size}
        .scratchProgress=${scratch.progress} .scratchFailures=${scratch.failures} .scratchUnstored=${scratch.unstored} .rowScale=${rowScale}
        @collection-node-renamed=${(e: CustomEvent<{ id: string; label: string }>) => shell.collectionTabs.relabel(e.detail.id, e.detail.label)}
        ?filter-on=${l.collectionTreeFilterOn === true}
        filter-text=${String(l.collectionTreeFilterText ?? '')} .deleteFolderContents=${l.deleteCollectionFolderContents === true}
        @collection-delete-toggles-changed=${(e: CustomEvent<{ contents: boolean }>) => set({ deleteCollectionFolderContents: e.detail.contents })}
        @collection-filter-toggled=${(e: Toggle) => libs.toggleTreeFilter('collection', e.detail.on)}
        @tree-filter-input=${(e: TextEvent) => set({ collectionTreeFilterText: e.detail.text })}></collection-section>
    </left-pane>`;
}
