// The command line's bridges to the window: launch requests (reveal, find
// similar, a file outside every library), questions about the screen (the
// selection, the playing sound) answered from what the window shows, and the
// similar-search and reveal requests the lists and menus raise on the shell.
import type { ReactiveController, LitElement } from 'lit';
import { errorText, listen } from '../bridge/bridge';
import { SCRATCH_LIBRARY_ID, type FileRow } from '../bridge/commands';
import { logWarn } from '../core/log';
import { isModalOpen } from '../core/modal';
import { focusMainWindow } from '../bridge/window-commands';
import { onCliScreenQuery, onScratchCli, type ScreenQuery } from './cli-bridges';
import { LaunchRequests, onLaunchRejected } from './launch-requests';
import { answerScreenQuery, type EngineTotals, type ToggleAnswer } from './screen-queries';
import { errorKindOf } from '../transport/error-kinds';
import type { CentreView } from './centre-view';
import type { LaunchPhase } from './launch-requests';
import type { Layout } from '../layout/schema';
import type { AnalysisProgressState } from './analysis-progress-model';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import type { AppTransport } from '../transport/app-transport';

// What requests from the command line reach in the window; the shell is one.
export interface CommandLineHost extends Pick<LitElement, 'addController' | 'addEventListener' | 'removeEventListener'> {
  readonly autoPlay: 'select' | 'hover' | null;
  // The background analysis as the window follows it (library 0 is Scratch).
  readonly analysis: { readonly state: AnalysisProgressState };
  readonly centre: CentreView;
  launchPhase: LaunchPhase;
  readonly layout: Layout;
  readonly playback: PlaybackOrchestrator;
  readonly search: SearchOrchestrator;
  readonly transport: AppTransport | null;
}

type PlaybackStarted = { type?: string; payload?: { total_file_frames?: number; file_sample_rate?: number; file_path?: string } };

export class CommandLineController implements ReactiveController {
  readonly launch: LaunchRequests;
  private engineTotals: EngineTotals | null = null;
  private unlisten: Array<() => void> = [];

  constructor(private readonly shell: CommandLineHost) {
    this.launch = new LaunchRequests({
      focusWindow: () => void focusMainWindow().catch((e) => logWarn(`focus_main_window: ${errorText(e)}`)),
      revealInLibrary: (libraryId, fileId) => shell.search.revealInLibrary(libraryId, fileId),
      selectRange: (file, startS, endS) => this.selectRange(file, startS, endS),
      findSimilar: (seed) => shell.search.runSimilar(seed),
      setLaunchPhase: (phase) => (shell.launchPhase = phase),
      scratchAnalysing: () => SCRATCH_LIBRARY_ID in shell.analysis.state.embedding,
    });
    shell.addController(this);
  }

  hostConnected(): void {
    const shell = this.shell;
    this.unlisten.push(
      listen<PlaybackStarted>('audio:playback-event', (e) => {
        if (e?.type !== 'Started') return;
        const frames = Number(e.payload?.total_file_frames ?? 0);
        const rate = Number(e.payload?.file_sample_rate ?? 0);
        const loaded = shell.playback.playingItem;
        const row = loaded && loaded.absolutePath === e.payload?.file_path ? loaded : null;
        this.engineTotals = { frames, seconds: rate > 0 ? frames / rate : 0, sound: row ? { libraryId: row.libraryId, id: row.id } : null };
      }),
      onScratchCli({ request: (r) => this.launch.handle(r), rejected: onLaunchRejected },
        { onRejected: (e) => logWarn(`CLI からのスクラッチ取り込みに失敗: ${errorText(e)}`) }),
      onCliScreenQuery((q) => this.answer(q), {
        onRejected: (e) => logWarn(`CLI の画面への問い合わせに答えられませんでした: ${errorText(e)}`),
        onReadyFailed: (e) => logWarn(`CLI の画面連携の準備通知 (cli_screen_ready) が送り直しても届きませんでした。再読み込みまで get selection / get playing は notReady になります: ${errorText(e)}`),
      }),
    );
    shell.addEventListener('find-similar-requested', this.onFindSimilar);
    shell.addEventListener('similar-cleared', this.onSimilarCleared);
    shell.addEventListener('reveal-in-library-requested', this.onReveal);
  }

  hostDisconnected(): void {
    for (const u of this.unlisten) u();
    this.unlisten = [];
    this.shell.removeEventListener('find-similar-requested', this.onFindSimilar);
    this.shell.removeEventListener('similar-cleared', this.onSimilarCleared);
    this.shell.removeEventListener('reveal-in-library-requested', this.onReveal);
  }

  private onFindSimilar = (e: Event): void => {
    const d = (e as CustomEvent<{ libraryId?: number; fileId?: number; id?: number; fileName?: string; item?: FileRow }>).detail ?? {};
    const row = d.item;
    const libraryId = row?.libraryId ?? d.libraryId;
    const fileId = row?.id ?? d.fileId ?? d.id;
    if (typeof libraryId === 'number' && typeof fileId === 'number') void this.shell.search.runSimilar({ libraryId, fileId, fileName: row?.fileName ?? d.fileName });
  };

  private selectRange({ libraryId, fileId }: { libraryId: number; fileId: number }, startS: number, endS: number | null): void {
    const shell = this.shell;
    const row = shell.centre.list?.cursorRow ?? null;
    if (!row || row.libraryId !== libraryId || row.id !== fileId) {
      logWarn(`CLI range: the list's current row is not the file ${libraryId}/${fileId}; no range selected`);
      return;
    }
    const loaded = shell.playback.playingItem;
    if (!loaded || loaded.libraryId !== libraryId || loaded.id !== fileId) shell.playback.load(row);
    shell.transport?.requestRangeSelection({ libraryId, fileId, startS, endS, loadSeq: shell.playback.loadSeq });
  }

  private onSimilarCleared = (): void => this.shell.search.clearSimilar();

  private onReveal = (e: Event): void => {
    const d = (e as CustomEvent<{ libraryId: number; fileId: number }>).detail;
    if (d) void this.shell.search.revealInLibrary(d.libraryId, d.fileId);
  };

  private answer(q: ScreenQuery): unknown {
    const shell = this.shell;
    const list = shell.centre.list;
    const playback = shell.playback;
    return answerScreenQuery(q?.kind, {
      modalOpen: isModalOpen(),
      selectedRows: list?.selectedRows ?? [],
      cursorRow: list?.cursorRow ?? null,
      loaded: playback.playingItem,
      transportSpan: shell.transport?.selectionFor(playback.playingItem) ?? null,
      playingRange: null,
      engine: this.engineTotals,
      pitchPercent: Number(shell.layout.pitchPercent ?? 100),
      loopOn: shell.layout.loopOn === true,
    }, {
      focusWindow: focusMainWindow,
      playKey: () => this.playKey(q?.answerWithinMs),
      stopIfPlaying: () => {
        if (!playback.isPlaying) return false;
        void playback.stop();
        return true;
      },
      step: (delta) => {
        const moved = list?.navigate(delta) ?? false;
        const auditioned = moved && shell.autoPlay === 'select';
        if (auditioned) void playback.play(list?.cursorRow);
        return { moved, auditioned };
      },
    });
  }

  // The play key: "playStop" stops a playing sound, "smart" only when the
  // current row is the one playing, "alwaysPlay" (re)starts the current row.
  private playKey(answerWithinMs = 3000): ToggleAnswer | Promise<ToggleAnswer> {
    const shell = this.shell;
    const mode = shell.layout.spaceKeyMode ?? 'alwaysPlay';
    const row = shell.centre.list?.cursorRow ?? null;
    const loaded = shell.playback.playingItem;
    const isLoaded = row !== null && loaded !== null && row.libraryId === loaded.libraryId && row.id === loaded.id;
    if (shell.playback.isPlaying && (mode === 'playStop' || (mode === 'smart' && isLoaded))) {
      void shell.playback.stop();
      return { action: 'stop' };
    }
    if (!row) return { action: 'none' };
    void shell.playback.play(row);
    return this.playAnswer(row, answerWithinMs);
  }

  // The play is answered once it sounds or fails. One still being prepared
  // when half the command line's wait is gone is no failure: it is answered
  // as started, since an answer after the wait would be lost.
  private async playAnswer(row: FileRow, answerWithinMs: number): Promise<ToggleAnswer> {
    let timer = 0;
    const waited = new Promise<null>((resolve) => (timer = window.setTimeout(() => resolve(null), answerWithinMs / 2)));
    const fate = await Promise.race([this.shell.playback.requestFate(), waited]);
    clearTimeout(timer);
    if (!fate?.failed) return { action: 'play' };
    return { action: 'play', failed: { path: row.absolutePath, kind: errorKindOf(fate.message) ?? '', message: fate.message } };
  }
}
