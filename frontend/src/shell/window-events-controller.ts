// What the native side and the dialogs announce to the window as a whole:
// changed data domains, ratings, watch problems, the AI switches, and the
// requests to open the shortcut, licence, UCS auto-tag and collection
// transfer dialogs, the DAW target refresh and a similar seed's play.
import type { ReactiveController, LitElement } from 'lit';
import { listen } from '../bridge/bridge';
import { notifications } from '../core/notify';
import { ratingApplier, type RatingChange } from '../detail/rating-change';
import { refreshDawTarget } from '../dialogs/daw-flow';
import { followAiSwitches } from './ai-switches';
import { showCollectionFileDialog, showLicenseDialog, showShortcutSettingsDialog } from './dialog-openers';
import type { CollectionIoDialog } from '../dialogs/collection-file-dialog';
import type { CollectionTabs } from '../tabs/collection-tabs';
import type { FileRow } from '../bridge/commands';
import type { LibraryWiring } from './library-wiring';
import type { MouseBindings, Shortcuts } from '../core/shortcuts';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import type { StartupRootToastGate } from './startup-root-toast-gate';
import type { Layout } from '../layout/schema';
import type { SettingsHost } from '../dialogs/settings-host';
import type { FocusZones } from './focus-zones-controller';

// What the window's own events reach; the shell is one.
export interface WindowEventsHost extends Pick<LitElement, 'addController' | 'addEventListener' | 'removeEventListener' | 'requestUpdate'> {
  readonly collectionIoDialog: CollectionIoDialog | null;
  readonly collectionTabs: CollectionTabs;
  current: FileRow | null;
  readonly libs: LibraryWiring;
  readonly mouse: MouseBindings;
  readonly playback: PlaybackOrchestrator;
  readonly rootToasts: StartupRootToastGate;
  rows: FileRow[];
  selection: FileRow[];
  setLayout(patch: Layout): void;
  readonly settingsHost: SettingsHost;
  readonly shortcuts: Shortcuts;
  readonly zones: FocusZones;
}

export class WindowEventsController implements ReactiveController {
  private unlisten: Array<() => void> = [];
  private readonly requests: Record<string, (e: Event) => void>;

  constructor(private readonly shell: WindowEventsHost) {
    const refocus = () => shell.settingsHost.refocus() || shell.zones.restore();
    this.requests = {
      'open-shortcut-settings': () => void showShortcutSettingsDialog({
        shortcuts: shell.shortcuts,
        mouse: shell.mouse,
        changed: () => shell.setLayout({ shortcuts: shell.shortcuts.toLayout(), mouseBindings: shell.mouse.toLayout() }),
        closed: refocus,
      }),
      'open-license': () => void showLicenseDialog(refocus),
      'open-ucs-autotag': () => shell.settingsHost.openUcsAutotag(),
      'collection-export-requested': () => void showCollectionFileDialog(() => shell.collectionIoDialog, 'export'),
      'collection-import-requested': () => void showCollectionFileDialog(() => shell.collectionIoDialog, 'import'),
      'daw-config-changed': () => void refreshDawTarget(),
      'similar-seed-play-requested': (e) => void shell.playback.playSeed((e as CustomEvent).detail),
    };
    shell.addController(this);
  }

  hostConnected(): void {
    const shell = this.shell;
    this.unlisten.push(
      listen<{ domains?: string[] }>('data-changed', (p) => shell.libs.onDataChanged(p?.domains ?? [])),
      listen<RatingChange>('rating-changed', (p) => this.onRatingChanged(p ?? {})),
      listen<{ libraryName?: string }>('watch-auto-disabled', (p) => notifications.watchAutoDisabled(p?.libraryName ?? '')),
      listen<{ libraryId?: number; libraryName?: string; atStartup?: boolean }>('watch-root-missing', (p) => shell.rootToasts.offer({
        libraryId: Number(p?.libraryId),
        atStartup: p?.atStartup === true,
        show: () => notifications.watchRootMissing(p?.libraryName ?? '', () => shell.libs.menuHost.openLocations()),
      })),
      followAiSwitches(shell.settingsHost, () => shell.requestUpdate()),
    );
    for (const [name, handler] of Object.entries(this.requests)) shell.addEventListener(name, handler);
  }

  hostDisconnected(): void {
    for (const u of this.unlisten) u();
    this.unlisten = [];
    for (const [name, handler] of Object.entries(this.requests)) this.shell.removeEventListener(name, handler);
  }

  // A rating set anywhere shows at once in the lists, the selection and the playing sound.
  private onRatingChanged(change: RatingChange): void {
    const shell = this.shell;
    const apply = ratingApplier(change);
    shell.rows = apply(shell.rows);
    shell.selection = apply(shell.selection);
    const list = shell.collectionTabs.list;
    if (list) shell.collectionTabs.list = { ...list, rows: apply(list.rows) };
    if (shell.current) shell.current = apply([shell.current])[0] ?? shell.current;
    shell.requestUpdate();
  }
}
