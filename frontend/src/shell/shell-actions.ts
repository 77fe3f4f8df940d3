// What the window's shortcuts and the tab actions do, in terms of the shell's
// parts: the global actions, playback keys, list actions, history steps, and
// the context the tab shortcuts, the locate run and saving a search work in.
import { errorText } from '../bridge/bridge';
import { openHelpWindow } from '../bridge/commands';
import { notifications } from '../core/notify';
import { applyThemePreference, currentTheme } from '../core/theme';
import { getLocale } from '../i18n/localization';
import { saveSearchAsSmart } from '../tabs/save-smart-search';
import { runTabAction, type TabActionContext } from '../tabs/tab-actions';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import type { HistoryDir } from './app-topbar';
import type { ShortcutActions } from './shortcut-controller';
import type { CentreView } from './centre-view';
import type { CollectionTabs } from '../tabs/collection-tabs';
import type { Layout } from '../layout/schema';
import type { ResultTabs } from '../tabs/result-tabs';
import type { FileRow, SortSpec } from '../bridge/commands';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import type { SearchBar } from '../search/search-bar';
import type { Shortcuts } from '../core/shortcuts';
import type { FocusZones } from './focus-zones-controller';
import type { LitElement } from 'lit';

// What the window's actions (shortcuts, tab context, history, theme) reach; the shell is one.
export interface ShellActionsHost extends Pick<LitElement, 'updateComplete'> {
  readonly centre: CentreView;
  readonly collectionTabs: CollectionTabs;
  readonly layout: Layout;
  readonly playback: PlaybackOrchestrator;
  readonly query: string;
  readonly resultTabs: ResultTabs;
  revealCollection(id: number): Promise<void>;
  readonly rows: FileRow[];
  readonly search: SearchOrchestrator;
  searchBox(): SearchBar | null;
  readonly selection: FileRow[];
  setLayout(patch: Layout): void;
  readonly shortcuts: Shortcuts;
  readonly sort: SortSpec;
  tabContext(): TabActionContext;
  readonly zones: FocusZones;
}

// The user guide, in the theme and language shown now.
export function openHelp(): void {
  openHelpWindow(currentTheme(), getLocale()).catch((e) => notifications.passthroughError(errorText(e)));
}

export function historyStep(shell: ShellActionsHost, dir: HistoryDir): void {
  if (dir === 'back') shell.search.back();
  else shell.search.forward();
}

export function shellTabContext(shell: ShellActionsHost): TabActionContext {
  const list = () => shell.centre.list;
  return {
    results: shell.resultTabs,
    collections: shell.collectionTabs,
    playing: () => shell.playback.playingItem,
    searchRows: () => shell.rows,
    shownRows: () => list()?.rows ?? [],
    selectShown: (index) => {
      list()?.selectIndex(index);
      shell.zones.focusList();
    },
    rendered: () => shell.updateComplete.then(() => list()?.updateComplete),
    focusList: () => {
      shell.zones.zone = 'list';
      void shell.updateComplete.then(() => shell.zones.focusList());
    },
    saveSmartSearch: () => void saveSearchAsSmart({
      conditions: { query: shell.query, scope: shell.search.scopeRefs, tagIds: shell.search.tags.map((t) => t.id), tagMode: shell.layout.tagMode === 'AND' ? 'AND' : 'OR',
        formatFilters: shell.search.formatFilters, searchFields: shell.search.searchFields, sort: shell.sort },
      ranked: shell.search.ranked !== null,
      formatMatchesNothing: shell.search.formatExcludesAll,
      tagFullPath: shell.layout.tagFullPath === true,
      reveal: (id) => void shell.revealCollection(id),
    }),
  };
}

export function shellActions(shell: ShellActionsHost): ShortcutActions {
  const cursorRow = () => shell.centre.list?.cursorRow ?? shell.selection[0] ?? null;
  return {
    shortcuts: shell.shortcuts,
    runGlobalAction: (action) => {
      if (runTabAction(action, shell.tabContext())) return;
      if (action === 'focusSearch') {
        shell.zones.focusSearch();
        // Typing then replaces the words searched last.
        shell.searchBox()?.focusAndSelect();
      }
      else if (action === 'clearSearch') shell.search.clearSearch();
      else if (action === 'toggleSearchMode') shell.search.setSearchMode(shell.search.semanticMode ? 'keyword' : 'semantic');
      else if (action === 'historyBack' || action === 'historyForward') historyStep(shell, action === 'historyBack' ? 'back' : 'forward');
      else if (action === 'openHelp') openHelp();
      else if (action === 'openScopeMenu') shell.searchBox()?.openScopeMenu();
      else if (action === 'selectHome') shell.search.selectHome(false);
      else if (action === 'findSimilar' || action === 'revealInLibrary') {
        const row = cursorRow();
        if (!row) return;
        if (action === 'findSimilar') void shell.search.runSimilar({ libraryId: row.libraryId, fileId: row.id, fileName: row.fileName });
        else void shell.search.revealInLibrary(row.libraryId, row.id);
      }
    },
    runPlaybackAction: (action) => {
      // Stop with nothing playing is left to others (Escape closes things too).
      if (action === 'stop' && !shell.playback.isPlaying && !shell.playback.preparing) return false;
      shell.playback.runAction(action as Parameters<PlaybackOrchestrator['runAction']>[0], cursorRow());
      return true;
    },
    runOtherAction: (action, repeat) => {
      if (action !== 'toggleDetailPanel') return shell.centre.list?.runListAction(action, repeat) ?? false;
      shell.setLayout({ detailOn: shell.layout.detailOn !== true });
      return true;
    },
    historyStep: (dir) => historyStep(shell, dir),
  };
}

export function toggleTheme(shell: ShellActionsHost): void {
  const next = currentTheme() === 'dark' ? 'light' : 'dark';
  shell.setLayout({ theme: next });
  void applyThemePreference(next);
}
