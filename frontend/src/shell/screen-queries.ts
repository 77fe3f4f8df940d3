// Answers to the command line's questions about the window: what is selected,
// what plays, and the player keys it may press. Seconds come from frames: the
// engine's own rate for the sound it started, else the row's sample rate.
import type { FileRow } from '../bridge/commands';

export const DIALOG_OPEN_ERROR = 'a dialog is open in Orvane; close it and try again';

export interface FrameSpan {
  start: number;
  end: number;
}

export interface EngineTotals {
  frames: number;
  seconds: number;
  // The sound whose start the engine confirmed.
  sound: { libraryId: number; id: number } | null;
}

const sameSound = (a: { libraryId: number; id: number } | null, b: { libraryId: number; id: number } | null) =>
  a !== null && b !== null && a.libraryId === b.libraryId && a.id === b.id;

export interface ScreenView {
  modalOpen: boolean;
  selectedRows: readonly FileRow[];
  cursorRow: FileRow | null;
  loaded: FileRow | null;
  // The span selected on the transport's waveform (frames of the loaded sound).
  transportSpan: FrameSpan | null;
  // The range being played, when not the transport's selection.
  playingRange: FrameSpan | null;
  engine: EngineTotals | null;
  pitchPercent: number;
  loopOn: boolean;
}

// What the play key did. A play that failed says so: the file, the kind of
// failure the window shows and the player's own words.
export interface ToggleAnswer {
  action: 'stop' | 'play' | 'none';
  failed?: { path: string; kind: string; message: string };
}

export interface ScreenActions {
  // Restores and focuses the main window; a failure is the answer's error.
  focusWindow(): Promise<void>;
  playKey(): ToggleAnswer | Promise<ToggleAnswer>;
  stopIfPlaying(): boolean;
  // Moves the active list's current row; whether it moved and whether the row is auditioned.
  step(delta: 1 | -1): { moved: boolean; auditioned: boolean };
}

export function frameRate(row: FileRow, view: Pick<ScreenView, 'engine'>): number {
  const e = view.engine;
  if (e && sameSound(e.sound, row) && e.frames > 0 && e.seconds > 0) return e.frames / e.seconds;
  return row.sampleRate ?? 0;
}

function seconds(span: FrameSpan | null, rate: number): { startS: number | null; endS: number | null } {
  if (!span || rate <= 0) return { startS: null, endS: null };
  return { startS: span.start / rate, endS: span.end / rate };
}

const spanOn = (row: FileRow, view: ScreenView) => (sameSound(view.loaded, row) ? view.transportSpan : null);

export function answerScreenQuery(kind: string, view: ScreenView, act: ScreenActions): unknown {
  const rate = view.pitchPercent / 100;
  if (['play_toggle', 'stop', 'select_next', 'select_previous'].includes(kind) && view.modalOpen) throw new Error(DIALOG_OPEN_ERROR);
  switch (kind) {
    case 'selection':
      return {
        items: view.selectedRows.map((row) => {
          const isCursor = sameSound(view.cursorRow, row);
          const span = isCursor ? spanOn(row, view) : null;
          return { libraryId: row.libraryId, fileId: row.id, ...seconds(span, frameRate(row, view)) };
        }),
        rate,
      };
    case 'playing': {
      const row = view.loaded;
      if (!row) return null;
      const length = row.durationMs ? row.durationMs / 1000 : null;
      return {
        libraryId: row.libraryId, fileId: row.id, path: row.absolutePath, lengthS: length,
        ...seconds(spanOn(row, view) ?? view.playingRange, frameRate(row, view)), rate, loopPlayback: view.loopOn,
      };
    }
    case 'focus':
      return act.focusWindow().then(() => ({ focused: true }));
    case 'play_toggle':
      return act.playKey();
    case 'stop':
      return { stopped: act.stopIfPlaying() };
    case 'select_next':
    case 'select_previous':
      return act.step(kind === 'select_next' ? 1 : -1);
    default:
      throw new Error(`unknown query kind: ${kind}`);
  }
}
