// The left pane's wiring: the libraries list, the menus of the library and tag
// trees and what their entries act through, the library-set and location
// dialogs, and the reloads after a scan, an import or a cleared database.
import { msg } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { listLibraries } from '../bridge/commands';
import { listLibrarySets, setActiveLibrarySet } from '../bridge/library-set-commands';
import { FEATURES } from '../core/features';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { openLibraryLocations, showLocationsHint, type LocationsHooks } from '../dialogs/library-locations-dialog';
import type { LibraryMenuHost } from '../menus/library-menu';
import type { ScopeMenuHost } from '../menus/scope-menu';
import type { TagMenuHost } from '../menus/tag-menu';
import { listCache } from '../results/list-cache';
import { setPathDisplayMappings } from '../scope/display-path';
import { refreshSavedScope, type LibraryReplacement, type ScopeTreeLookups } from '../search/scope-reconcile';
import type { LibraryTree } from '../trees/library-tree';
import type { LibrarySet } from '../trees/library-tree-model';
import type { ScanEnd } from '../trees/library-tree-scans';
import type { ScopeNode } from '../search/search-model';
import { addLibrariesFromFolders } from './add-libraries';
import { showLibraryBundleDialog, showLibrarySetDialog } from './dialog-openers';
import type { CollectionSection } from '../trees/collection-section';
import type { CollectionTabs } from '../tabs/collection-tabs';
import type { DetailPanel } from '../detail/detail-panel';
import type { Layout } from '../layout/schema';
import type { LibraryInfo } from '../bridge/commands';
import type { LibraryIoDialog } from '../dialogs/library-bundle-dialog';
import type { LibrarySetDialog } from '../dialogs/library-set-dialog';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import type { ResultTabs } from '../tabs/result-tabs';
import type { HomeScope, SearchOrchestrator } from '../search/search-orchestrator';
import type { ScopeRef } from '../smart/smart-scope';
import type { SettingsHost } from '../dialogs/settings-host';
import type { TagSection } from '../trees/tag-section';
import type { AppTransport } from '../transport/app-transport';

// What the library wiring reads of the window and reloads in it; the shell is one.
export interface LibraryHost {
  readonly collectionSection: CollectionSection | null;
  readonly collectionTabs: CollectionTabs;
  readonly detailPanel: DetailPanel | null;
  readonly layout: Layout;
  readonly layoutStore: { flush(): Promise<void> };
  libraries: LibraryInfo[];
  readonly libraryIoDialog: LibraryIoDialog | null;
  readonly librarySetDialog: LibrarySetDialog | null;
  readonly libraryTree: LibraryTree | null;
  readonly playback: PlaybackOrchestrator;
  requestUpdate(): void;
  readonly updateComplete: Promise<boolean>;
  readonly resultTabs: ResultTabs;
  readonly search: SearchOrchestrator;
  setLayout(patch: Layout): void;
  readonly settingsHost: SettingsHost;
  readonly tagDisplays: { refresh(): Promise<void> };
  readonly tagSection: TagSection | null;
  readonly transport: AppTransport | null;
}

const QUIET_RERUN_MS = 300;

export class LibraryWiring {
  // The library sets and the active one as last read (null until read), and
  // whether the set button's menu is open: the library tree draws them.
  librarySets: LibrarySet[] | null = null;
  activeSetUuid: string | null = null;
  setMenuOpen = false;
  private rerunTimer = 0;
  // One settle pass at a time: a pass reads the replacements and may save the home.
  private settling: Promise<void> = Promise.resolve();

  constructor(private readonly shell: LibraryHost) {}

  dispose(): void {
    clearTimeout(this.rerunTimer);
  }

  async load(): Promise<void> {
    try {
      this.shell.libraries = await listLibraries();
      setPathDisplayMappings(this.shell.libraries);
    } catch (e) {
      logWarn(`list_libraries: ${errorText(e)}`);
    }
  }

  // The tree's node for a library or one of its folders; null for a library not listed.
  scopeNodeFor(libraryId: number, dir: { dirId: number; path: string } | null): ScopeNode | null {
    const lib = this.shell.libraries.find((l) => l.id === libraryId);
    if (!lib) return null;
    if (!dir) return { ref: { kind: 'lib', id: libraryId, libraryId }, name: lib.name, color: null, libraryIds: [libraryId] };
    const name = dir.path.split('/').filter(Boolean).pop() ?? dir.path;
    return { ref: { kind: 'dir', id: dir.dirId, libraryId }, name, color: null, libraryIds: [libraryId], path: dir.path };
  }

  // The library tree selects the home node (it reports the choice as a scope
  // change); false when there is no tree.
  selectHomeInTree(home: HomeScope): boolean {
    this.shell.libraryTree?.selectHome(home);
    return this.shell.libraryTree !== null;
  }

  // The library tree opens what lies above a node, selects it and scrolls it
  // into view (it reports the selection as a scope change); false when it does
  // not show that node.
  revealInLibraryTree(ref: ScopeRef): boolean {
    return this.shell.libraryTree?.revealAndSelect(ref) ?? false;
  }

  // The library and tag trees learn a selection made elsewhere (history, clear-all, similar search).
  applyTreeSelection(scope: readonly ScopeNode[] | null, tagIds: readonly number[] | null): void {
    if (scope) this.shell.requestUpdate();
    if (tagIds) this.shell.tagSection?.tree?.applySelection([...tagIds]);
  }

  // A tree's filter switch flips; switched on, its filter box takes the keys.
  async toggleTreeFilter(tree: 'library' | 'tag' | 'collection', on: boolean): Promise<void> {
    this.shell.setLayout({ [`${tree}TreeFilterOn`]: on });
    if (!on) return;
    await this.shell.updateComplete;
    const section = tree === 'tag' ? this.shell.tagSection : tree === 'collection' ? this.shell.collectionSection : null;
    await section?.updateComplete;
    await (tree === 'library' ? this.shell.libraryTree : section?.tree)?.focusFilterBox();
  }

  reloadCollectionTree = (): void => void this.shell.collectionSection?.tree?.reload();

  // The chooser, or folders dropped on the window or handed over by a test.
  async add(paths?: string[]): Promise<void> {
    if ((await addLibrariesFromFolders(this.shell.libraries, this.shell.libraryTree, paths)).length) await this.load();
  }

  // Given to the tree as read, both together (it reads them itself the first
  // time). A failure is the caller's; `reloadSets` says it.
  async readSets(): Promise<void> {
    const r = await listLibrarySets<LibrarySet>();
    this.librarySets = r?.sets ?? [];
    this.activeSetUuid = r?.activeUuid ?? null;
    const tree = this.shell.libraryTree;
    if (tree) {
      tree.librarySets = this.librarySets;
      tree.activeLibrarySetUuid = this.activeSetUuid;
    }
    this.shell.requestUpdate();
  }

  async reloadSets(): Promise<void> {
    try {
      await this.readSets();
    } catch {
      notify.error(msg('ライブラリセットの設定を読み込めませんでした', { id: 'app.library-set-load-failed' }));
    }
  }

  // Domains the native side reports as changed.
  onDataChanged(domains: string[]): void {
    const shell = this.shell;
    if (domains.includes('tags') || domains.includes('libraries')) shell.detailPanel?.clearDetailCache();
    // The tag tree, the chips and the trees' hit counts follow the tags.
    if (domains.includes('tags')) void shell.tagDisplays.refresh();
    // Tags changed under a search that filters by tags: the same search, quietly.
    const tagsMatter = domains.includes('tags') && !shell.search.ranked && shell.search.tags.length > 0;
    if (!domains.includes('libraries') && !tagsMatter) return;
    if (domains.includes('libraries')) {
      listCache.clear();
      shell.resultTabs.dropCachedRows();
      shell.transport?.clearPeaksCache();
      void shell.libraryTree?.refresh();
      void this.load();
    }
    // The catalogue changed under the results: run the current search again, quietly.
    clearTimeout(this.rerunTimer);
    const run = shell.search.currentRun;
    this.rerunTimer = window.setTimeout(() => {
      if (run === shell.search.currentRun) shell.search.rerunQuiet();
    }, QUIET_RERUN_MS);
  }

  private scopeLookups(tree: LibraryTree): ScopeTreeLookups {
    return {
      normalize: (nodes) => tree.normalizeScopeSelection(nodes.map((n) => ({ effectiveColor: n.color, ...n }))),
      resolve: (node) => tree.resolveBadgeName(node),
    };
  }

  // The library tree settled on new libraries: the scope chips and the home follow.
  onTreeSettled = (e: Event): void => {
    const tree = e.currentTarget as LibraryTree;
    this.settling = this.settling.then(async () => {
      const lookups = this.scopeLookups(tree);
      this.shell.resultTabs.refreshScopeChips((nodes) => refreshSavedScope(nodes, lookups));
      await this.shell.search.onLibrariesSettled(lookups);
    }).catch((err) => logWarn(`library tree settle: ${errorText(err)}`));
  };

  // An import may replace libraries: the home follows, and every view reloads.
  onImported = (e: CustomEvent<{ replacements?: LibraryReplacement[] }>): void => {
    const shell = this.shell;
    const tree = shell.libraryTree;
    shell.search.noteLibraryImport(e.detail?.replacements ?? []);
    void (async () => {
      await this.load();
      await tree?.refresh();
      await this.settling;
      if (tree) await shell.search.remapHomeAfterImport(this.scopeLookups(tree));
      this.reloadEveryView();
      shell.search.rerunQuiet();
    })().catch((err) => logWarn(`library import reload: ${errorText(err)}`));
  };

  // A scan rewrote what the panel, the waveforms and the cached pin and
  // collection rows show. A new library's first scan that finished while the
  // list is idle lists what it registered: the highlighted scope and the list agree.
  onScanFinished = (e?: Event): void => {
    this.dropScannedCaches();
    const ended = (e as CustomEvent<ScanEnd | null> | undefined)?.detail;
    // A scan asked to auto-tag may have made UCS tags; the scan announces no change.
    if (ended?.phase === 'done') void this.shell.tagSection?.tree?.reload();
    if (ended?.firstRegistration && ended.phase === 'done') this.shell.search.browseWhenIdle();
  };

  private dropScannedCaches(): void {
    this.shell.detailPanel?.clearDetailCache();
    listCache.clear();
    this.shell.resultTabs.dropCachedRows();
    this.shell.transport?.clearPeaksCache();
    this.shell.collectionTabs.dropCachedLists();
  }

  // Every library is gone: nothing found before may stay on screen, and the
  // native side announces no change for a clear, so every view reloads here.
  onDatabaseCleared = (): void => {
    this.shell.search.clearAll();
    this.reloadEveryView();
  };

  private reloadEveryView(): void {
    const shell = this.shell;
    this.dropScannedCaches();
    void this.load();
    if (FEATURES.tags) void shell.tagDisplays.refresh();
    void shell.collectionSection?.tree?.reload();
    void shell.playback.reloadChecks();
    void shell.playback.reloadHistory();
  }

  // The library locations dialog refreshes the libraries and, the first time it closes, shows its hint.
  readonly locationsHooks: LocationsHooks = {
    changed: () => this.onDataChanged(['libraries']),
    // A one-time hint is marked as shown the moment it closes, written at once.
    closed: () => void showLocationsHint(() => (this.shell.layout.shownPopups as string[]) ?? [], (ids) => {
      this.shell.setLayout({ shownPopups: ids });
      void this.shell.layoutStore.flush();
    }),
  };

  // What the library tree's menus act through.
  readonly menuHost: LibraryMenuHost = {
    tree: () => this.shell.libraryTree,
    selection: () => this.shell.search.scopeRefs,
    addLibrary: () => void this.add(),
    setHome: (t) => {
      const none = { libraryId: null, dirId: null, path: null, name: null, folderId: null };
      const home = t.kind === 'library' ? { ...none, libraryId: t.libraryId, name: t.name }
        : t.kind === 'subfolder' ? { ...none, libraryId: t.libraryId, dirId: t.dirId, path: t.path, name: t.name }
        : t.kind === 'folder' ? { ...none, folderId: t.folderId, name: t.name }
        : none;
      this.shell.setLayout({ homeNode: home });
      this.shell.search.tellHome();
    },
    openLibrarySets: () => void showLibrarySetDialog(() => this.shell.librarySetDialog),
    setMenuShown: (open) => {
      this.setMenuOpen = open;
      this.shell.requestUpdate();
    },
    openLocations: () => void openLibraryLocations(this.locationsHooks),
    openTransfer: (mode, libraryId) => void showLibraryBundleDialog(() => this.shell.libraryIoDialog, mode, libraryId),
    activateSet: async (uuid) => {
      try {
        await setActiveLibrarySet(uuid);
      } catch {
        notify.error(msg('ライブラリセットを切り替えられませんでした', { id: 'app.library-set-activate-failed' }));
      }
      await this.reloadSets();
    },
    toggleShowOutOfSet: () => this.shell.setLayout({ libraryTreeShowOutOfSet: this.shell.layout.libraryTreeShowOutOfSet !== true }),
    librariesDeleted: async (ids) => {
      const search = this.shell.search;
      const kept = search.scope.filter((n) => !ids.includes(n.ref.kind === 'lib' ? n.ref.id : n.ref.libraryId ?? -1));
      const scopeLost = kept.length !== search.scope.length;
      await this.shell.libraryTree?.refresh();
      this.onDataChanged(['libraries']);
      if (scopeLost) {
        search.onScopeSelectionChanged(kept, true, false);
        this.applyTreeSelection(kept, null);
      }
    },
    scopeFolderDeleted: (ids) => {
      if (!this.shell.search.scopeRefs.some((r) => r.kind === 'org' && ids.includes(r.id))) return;
      this.shell.search.onScopeSelectionChanged([], true, false);
      this.applyTreeSelection([], null);
    },
    layoutFlag: (key) => this.shell.layout[key] === true,
    setLayoutFlag: (key, on) => this.shell.setLayout({ [key]: on }),
  };

  readonly tagMenuHost: TagMenuHost = {
    tree: () => this.shell.tagSection?.tree ?? null,
    selectedTagIds: () => this.shell.search.tags.map((t) => t.id),
    openUcsAutotag: () => this.shell.settingsHost.openUcsAutotag(),
  };

  readonly scopeMenuHost: ScopeMenuHost = {
    libraryTree: () => this.menuHost.tree(),
    tagTree: () => this.tagMenuHost.tree(),
    selectedTagIds: () => this.shell.search.tags.map((t) => t.id),
    tagFullPath: () => this.shell.layout.tagFullPath === true,
  };
}
