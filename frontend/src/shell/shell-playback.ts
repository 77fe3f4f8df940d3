// The playback orchestrator as the main window wires it: where its rows come
// from, which row it shows, the transport's selection and segment hints, the
// DAW send flow, and the check and history lists it opens.
import { msg } from '@lit/localize';
import { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import { paneRows } from '../tabs/pane-tabs';
import { dawTargetName, refreshDawTarget } from '../dialogs/daw-flow';
import { sendToDaw } from '../dialogs/daw-send';
import { sendWholeToDaw } from '../dialogs/daw-send-whole-dialog';
import type { CentreView } from './centre-view';
import type { CollectionTabs } from '../tabs/collection-tabs';
import type { FileRow } from '../bridge/commands';
import type { Layout } from '../layout/schema';
import type { ResultTabs } from '../tabs/result-tabs';
import type { AppTransport } from '../transport/app-transport';
import type { LitElement } from 'lit';

// What playback reads of the window and sets in it; the shell is one.
export interface PlaybackHost extends Pick<LitElement, 'requestUpdate'> {
  readonly centre: CentreView;
  readonly collectionTabs: CollectionTabs;
  current: FileRow | null;
  readonly layout: Layout;
  playSeq: number;
  playing: boolean;
  readonly resultTabs: ResultTabs;
  readonly rows: FileRow[];
  setLayout(patch: Layout): void;
  readonly transport: AppTransport | null;
}

export function shellPlayback(shell: PlaybackHost): PlaybackOrchestrator {
  let shownLoaded: PlaybackHost['current'] = null;
  const transport = () => shell.transport;
  const playback: PlaybackOrchestrator = new PlaybackOrchestrator({
    getLayout: () => shell.layout,
    updateLayout: (patch) => shell.setLayout(patch),
    changed: () => {
      shell.playing = playback.isPlaying;
      shell.playSeq = playback.playbackSeq;
      // A newly loaded sound is shown; a row chosen since then stays shown otherwise.
      const loaded = playback.playingItem;
      if (loaded && loaded !== shownLoaded) shell.current = loaded;
      shownLoaded = loaded;
      shell.requestUpdate();
    },
    activeRows: () => paneRows(shell.resultTabs, shell.collectionTabs, shell.rows),
    showAsCurrent: (row) => {
      const list = shell.centre.list;
      const index = list?.rows.indexOf(row) ?? -1;
      if (index >= 0) list?.selectIndex(index);
    },
    shownItem: () => shell.current,
    setListProgress: (ratio) => shell.centre.list?.setPlaybackProgress(ratio),
    transportSelection: (row) => transport()?.selectionFor(row) ?? null,
    clearTransportSelection: () => transport()?.clearSelection(),
    activeSeed: () => shell.resultTabs.activeSeed(),
    resultPaneActive: () => !shell.collectionTabs.showing,
    currentRow: () => shell.centre.list?.cursorRow ?? null,
    selectSegment: (r) => new Promise((done) => {
      const t = transport();
      if (!t) return done('dropped');
      t.requestSegmentSelection({ ...r, onApplied: () => done('selected'), onAppliedWhole: () => done('whole'), onDropped: () => done('dropped') });
    }),
    // Sends go through the DAW send flow (ordered, with progress and notices);
    // a whole-file send asks its split-at-silence question there.
    dawSend: async (req) => {
      const items = req.items.map(({ libraryId, fileId }) => ({ libraryId, fileId }));
      const ranged = req.items.find((i) => i.startS !== undefined && i.endS !== undefined);
      const range = ranged ? { libraryId: ranged.libraryId, fileId: ranged.fileId, startS: ranged.startS!, endS: ranged.endS! } : null;
      const speed = Number(shell.layout.pitchPercent ?? 100);
      const options = { source: req.source, range, replaceDrop: req.replaceDrop ?? null, clipPath: req.clipPath ?? null };
      const result = req.whole ? await sendWholeToDaw(items, speed, dawTargetName(), options) : await sendToDaw(items, speed, options);
      if (result === 'needsSetup') await refreshDawTarget();
    },
    confirmWholeSend: async () => ({ stripSilence: false }),
    // The Checked tab opens beside the list in use, which keeps the keys.
    checksAdded: () => {
      if (shell.layout.openCheckListOnCheck === false) return;
      shell.collectionTabs.openAside('sys-check', msg('チェック済み', { id: 'app-shell.check-tab-label' }));
    },
    systemListTouched: (id) => shell.collectionTabs.listChanged(id),
    segmentHint: (hint, seq) => transport()?.showSegmentHint(hint, seq),
  });
  return playback;
}
