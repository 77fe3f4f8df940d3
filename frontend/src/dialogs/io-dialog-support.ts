// What the library bundle and collection file dialogs share: the native
// cancellation text, export time stamps, remembered preference documents
// (JSON text in the program's store, changes merged into what is stored),
// resizable columns, file names of paths, and the frame around their body
// with its status footer.
import { html, nothing } from 'lit';
import { errorText } from '../bridge/bridge';
import { loadPreferenceText, savePreferenceText, type LoadPreferenceCommand, type SavePreferenceCommand } from '../bridge/preference-commands';
import { logWarn } from '../core/log';
import type { OverlayPress } from './in-place-modal';

// The one text the bundle commands fail with when the user cancelled.
export const CANCELLED_TEXT = 'キャンセルしました';
export const isCancelled = (e: unknown) => errorText(e) === CANCELLED_TEXT;

export const TRANSIENT_STATUS_MS = 5000;

const pad2 = (n: number) => String(n).padStart(2, '0');

// Local time as YYYY-MM-DD-HHMMSS, the stamp in exported file names.
export function exportStamp(d = new Date()): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}-${pad2(d.getHours())}${pad2(d.getMinutes())}${pad2(d.getSeconds())}`;
}

export const fileNameOf = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// The folder of a path, or null when the path has none.
export function folderOf(path: string): string | null {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at > 0 ? path.slice(0, at) : null;
}

export type Prefs = Record<string, unknown>;

// A stored text as a record; one that is no JSON record reads as none.
const recordOf = (text: string): Prefs | null => {
  const parsed: unknown = JSON.parse(text);
  return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Prefs) : null;
};

export class PrefsDocument {
  value: Prefs = {};

  constructor(private readonly loadCommand: LoadPreferenceCommand, private readonly saveCommand: SavePreferenceCommand,
    private readonly loadFailed: (error: string) => string, private readonly saveFailed: (error: string) => string,
    private readonly read: (text: string) => Prefs | null = recordOf) {}

  async load(): Promise<Prefs> {
    try {
      const text = await loadPreferenceText(this.loadCommand);
      this.value = (text ? this.read(text) : null) ?? {};
    } catch (e) {
      logWarn(this.loadFailed(errorText(e)));
      this.value = {};
    }
    return this.value;
  }

  // Failures are only logged: a remembered value is a convenience.
  async merge(patch: Prefs): Promise<void> {
    this.value = { ...this.value, ...patch };
    try {
      await savePreferenceText(this.saveCommand, JSON.stringify(this.value));
    } catch (e) {
      logWarn(this.saveFailed(errorText(e)));
    }
  }

  text(key: string): string {
    const v = this.value[key];
    return typeof v === 'string' ? v : '';
  }
}

export const COLUMN_MIN = 50;
export const COLUMN_MAX = 480;
export const clampColumn = (w: number) => Math.min(COLUMN_MAX, Math.max(COLUMN_MIN, Math.round(w)));

// Stored widths of named columns, each clamped; anything else keeps its default.
export function columnWidths<K extends string>(stored: unknown, defaults: Record<K, number>): Record<K, number> {
  const out = { ...defaults };
  const src = stored && typeof stored === 'object' ? (stored as Record<string, unknown>) : {};
  for (const k of Object.keys(defaults) as K[]) {
    const v = src[k];
    if (typeof v === 'number' && Number.isFinite(v)) out[k] = clampColumn(v);
  }
  return out;
}

// A header handle drag: the width follows the pointer, the end is reported once.
export function dragColumn(e: PointerEvent, startWidth: number, onWidth: (w: number) => void, onEnd: () => void): void {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  const x0 = e.clientX;
  const move = (m: PointerEvent) => onWidth(clampColumn(startWidth + m.clientX - x0));
  const up = () => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    onEnd();
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
}

export interface IoDialogFrame {
  title: string;
  closeAria: string;
  busy: boolean;
  body: unknown;
  // The footer's status lines.
  status: unknown;
  // "Close" once a run has finished and nothing runs, else "Cancel".
  cancelLabel: string;
  runLabel: string;
  canRun: boolean;
  run: () => void;
  cancelOrClose: () => void;
  close: () => void;
  // Drawn after the dialog, inside the overlay (a menu of the body).
  after?: unknown;
}

// The dialog box: a title bar with ×, the body, and the footer with the status,
// Cancel/Close and the run button.
export function ioDialogFrame(f: IoDialogFrame, overlay: OverlayPress) {
  return html`<div class="overlay" @mousedown=${overlay.down} @mouseup=${overlay.up}>
      <div class="dialog" role="dialog" aria-modal="true">
        <header>
          <h2>${f.title}</h2>
          <button class="x" ?disabled=${f.busy} aria-label=${f.closeAria} @click=${() => f.close()}>×</button>
        </header>
        <div class="body">${f.body}</div>
        <footer>
          ${f.status}
          <button class="btn cancel" @click=${() => f.cancelOrClose()}>${f.cancelLabel}</button>
          <button class="btn primary run" ?disabled=${!f.canRun} @click=${() => f.run()}>${f.runLabel}</button>
        </footer>
      </div>
      ${f.after ?? nothing}
    </div>`;
}
