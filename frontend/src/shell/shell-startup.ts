// The window's start-up: the stored layout, locale, theme and scales applied,
// the index waited for, the splash handed over, the libraries and trees loaded
// and the home chosen quietly; then the first-start hint.
import { msg, str } from '@lit/localize';
import { errorText, listen } from '../bridge/bridge';
import { closeSplashscreen, isStartupIndexReady } from '../bridge/commands';
import { setAudioDevice, setSplashPhase } from '../bridge/window-commands';
import { applyListRowScale, applyTextScale, applyTreeRowScale } from '../core/display-scale';
import { FEATURES } from '../core/features';
import { logLocate, logWarn } from '../core/log';
import { notify } from '../core/notify';
import { applyThemePreference, type ThemePreference } from '../core/theme';
import type { WheelGesture, MouseBindings, Shortcuts } from '../core/shortcuts';
import { checkLocationsAtStartup } from '../dialogs/library-locations-dialog';
import { showInfoPopup } from '../dialogs/ov-info-popup';
import { detectLocale } from '../i18n/detect';
import { switchLocale } from '../i18n/localization';
import { readLayout } from '../layout/persistence';
import type { LeftPane } from './left-pane';
import { SPLASH_MIN_MS, waitForIndexReady } from './startup';
import type { CollectionTabs } from '../tabs/collection-tabs';
import type { Layout } from '../layout/schema';
import type { LibraryTree } from '../trees/library-tree';
import type { LibraryWiring } from './library-wiring';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import type { ResultTabs } from '../tabs/result-tabs';
import type { StartupRootToastGate } from './startup-root-toast-gate';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import type { SortSpec } from '../bridge/commands';
import type { AppTopbar } from './app-topbar';
import type { FocusZones } from './focus-zones-controller';
import type { LitElement } from 'lit';
import { tellIfRecovered } from './page-recovered';

export type StartState = 'starting' | 'ready' | 'failed';

// What the start-up sets up in the window; the shell is one.
export interface StartupHost extends Pick<LitElement, 'dataset' | 'renderRoot' | 'shadowRoot' | 'updateComplete'> {
  readonly collectionTabs: CollectionTabs;
  keywordHistory: string[];
  layout: Layout;
  readonly layoutStore: { flush(): Promise<void> };
  readonly libraryTree: LibraryTree | null;
  readonly libs: LibraryWiring;
  readonly mouse: MouseBindings;
  readonly playback: PlaybackOrchestrator;
  readonly resultTabs: ResultTabs;
  readonly rootToasts: StartupRootToastGate;
  readonly search: SearchOrchestrator;
  setLayout(patch: Layout): void;
  readonly shortcuts: Shortcuts;
  readonly tagDisplays: { refresh(): Promise<void> };
  shown: boolean;
  sort: SortSpec;
  startError: string;
  startState: StartState;
  readonly topbar: AppTopbar | null;
  readonly zones: FocusZones;
}

const pageStart = performance.now();
const POPUP_DELAY_MS = 300;
const USER_GUIDE_POPUP = 'user-guide-intro';

export async function startShell(shell: StartupHost): Promise<void> {
  const { layout, firstLaunch } = await readLayout();
  const locale = firstLaunch
    ? detectLocale(navigator.languages?.length ? navigator.languages : [navigator.language])
    : String(layout.locale);
  // Overlays start off each run; with "reset gray-out on close" only this run's plays count.
  shell.layout = {
    ...layout,
    locale,
    statsOverlayOn: false,
    similarScoreOn: false,
    recentOn: FEATURES.recent && layout.recentOn === true,
    formatOn: FEATURES.formatFilter && layout.formatOn === true,
    tagsVisible: FEATURES.tags && layout.tagsVisible !== false,
    searchFieldFileName: true,
    ...(layout.playedResetOnExit === true ? { grayResetAt: Math.floor(Date.now() / 1000) } : {}),
  };
  // Grey marks count from the restored reset time.
  void shell.playback.reloadHistory();
  void shell.resultTabs.reconcile();
  void shell.collectionTabs.restore();
  await switchLocale(locale).catch((e) => logWarn(`locale: ${errorText(e)}`));
  await applyThemePreference(layout.theme as ThemePreference);
  applyTextScale(layout.textScale);
  applyListRowScale(layout.rowSpacingScale);
  applyTreeRowScale(layout.rowSpacingScale);
  shell.sort = { key: String(layout.resultListSortKey), direction: layout.resultListSortDirection as 'asc' | 'desc' };
  shell.keywordHistory = [];
  if (shell.shortcuts.load(layout.shortcuts as Record<string, Array<{ code: string }>>)) {
    shell.setLayout({ shortcuts: shell.shortcuts.toLayout() });
  }
  if (!shell.mouse.load(layout.mouseBindings as Record<string, Partial<WheelGesture>>)) {
    logWarn('マウス操作の保存値で波形ズームと波形スクロールの修飾キーが重複していたため、既定に戻しました');
  }
  shell.search.tellSearchFields();
  shell.search.tellHome();
  if (typeof layout.deviceId === 'string') setAudioDevice(layout.deviceId).catch(() => {});
  if (firstLaunch) {
    await shell.updateComplete;
    (shell.renderRoot.querySelector('left-pane') as LeftPane | null)?.applyDefaultTreeHeights();
  }

  const outcome = await waitForIndexReady({
    isReady: isStartupIndexReady,
    onReadyEvent: (cb) => listen('startup-index-ready', cb),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    errorText,
  });
  if (outcome.ready) {
    shell.startState = 'ready';
    setSplashPhase('config').catch(() => {});
  } else {
    // Shown as an error, never as a ready index; the window must still come
    // up, or the user would be left looking at the splash for ever.
    shell.startState = 'failed';
    shell.startError = outcome.error;
    notify.error(msg(str`検索インデックスの準備を確認できませんでした: ${outcome.error}`, { id: 'app-shell.startup.index-error' }));
  }
  shell.dataset.startupState = shell.startState;
  // The index is built: what counts or labels through it loads again, and the
  // home is chosen once the library tree knows the folders and sets it may name.
  const handedOver = handOver(shell);
  if (FEATURES.tags) void shell.tagDisplays.refresh();
  shell.libs.reloadCollectionTree();
  await Promise.all([handedOver, reloadLibrariesAtStartup(shell)]);
  await shell.updateComplete;
  // Start-up selects the home quietly: the list stays empty until the user searches.
  try {
    shell.search.selectHome(true);
  } catch (e) {
    logWarn(`起動時のホームライブラリ選択に失敗: ${errorText(e)}`);
  }
  shell.dataset.startupHomeDone = '1';
  if (tellIfRecovered()) await shell.search.restoreReported();
}

async function reloadLibrariesAtStartup(shell: StartupHost): Promise<void> {
  try {
    await shell.libs.load();
    // The tree reads the library sets with its first load; the window reads
    // them too, for what it draws from them (a home the active set hides).
    await shell.libraryTree?.refresh();
    await shell.libs.readSets();
  } catch (e) {
    logWarn(`起動時のライブラリツリー / セットの読込に失敗: ${errorText(e)}`);
  }
}

async function handOver(shell: StartupHost): Promise<void> {
  const wait = SPLASH_MIN_MS - (performance.now() - pageStart);
  if (wait > 0) await new Promise((r) => setTimeout(r, wait));
  try {
    await closeSplashscreen();
  } catch (e) {
    logWarn(`close_splashscreen: ${errorText(e)}`);
    shell.shown = true;
    void checkLocationsAtStartup(shell.libs.locationsHooks, shell.rootToasts);
    return;
  }
  shell.shown = true;
  logLocate('main window handed over from the splash');
  // Someone quick may already be working in the list; only an idle window gets the search box.
  if (!shell.shadowRoot?.activeElement) shell.zones.focusSearch();
  void checkLocationsAtStartup(shell.libs.locationsHooks, shell.rootToasts);
  setTimeout(() => void startupPopups(shell), POPUP_DELAY_MS);
}

async function startupPopups(shell: StartupHost): Promise<void> {
  const shown = () => (shell.layout.shownPopups as string[]) ?? [];
  if (shown().includes(USER_GUIDE_POPUP)) return;
  await showInfoPopup({
    title: msg('ユーザーガイドについて', { id: 'welcome.guide-title' }),
    message: msg('右上の「?」ボタンからユーザーガイドを開けます。操作方法の確認にお使いください。', { id: 'welcome.guide-message' }),
    okText: msg('閉じる', { id: 'welcome.guide-ok' }),
  });
  // Read again: another one-time popup may have been marked while this one was open.
  if (!shown().includes(USER_GUIDE_POPUP)) shell.setLayout({ shownPopups: [...shown(), USER_GUIDE_POPUP] });
  shell.topbar?.highlightHelp();
  // Written now, not with the next quiet moment: a first scan may run the
  // whole time, and a crash during it must not bring the popup back.
  await shell.layoutStore.flush();
}
