// Where sends to the DAW start: the rows (or the loaded sound alone), the
// transport's selection when it lies on one of them, whole-file sends through
// their confirmation, and drops into the DAW. The send itself, its progress
// and its messages belong to the DAW send flow, reached through `send`.
import { msg } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { loadDawPrefs } from '../bridge/daw-commands';
import { dawTarget } from '../dialogs/daw-flow';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';

export interface DawItem {
  libraryId: number;
  fileId: number;
  startS?: number;
  endS?: number;
}

export interface DawSendRequest {
  items: DawItem[];
  whole: boolean;
  stripSilence?: boolean;
  source: 'list' | 'transport';
  replaceDrop?: { arm: unknown; files: unknown };
  clipPath?: string | null;
}

// The transport's selection on the loaded sound, in seconds.
export interface SecondsRange {
  libraryId: number;
  fileId: number;
  startS: number;
  endS: number;
}

export interface DawHost {
  // The selection on the loaded sound in seconds, or null.
  transportRange(): SecondsRange | null;
  // Asks whether to split a whole-file send at silence; null when closed.
  confirmWholeSend(count: number, dawName: string | null): Promise<{ stripSilence: boolean } | null>;
  send(request: DawSendRequest): Promise<void>;
}

interface DropDetail {
  items: Array<{ libraryId: number; fileId: number }>;
  drop: { arm?: unknown; files?: unknown; clipPath?: string | null } | null;
  source: 'list' | 'transport';
  selection?: { start: number; end: number };
}

export class DawTriggers {
  constructor(private host: DawHost) {}

  // The rows as send items; the selection goes with the loaded sound only.
  private itemsWithRange(items: Array<{ libraryId: number; fileId: number }>): DawItem[] {
    const range = this.host.transportRange();
    return items.map((it) => (range && range.libraryId === it.libraryId && range.fileId === it.fileId
      ? { ...it, startS: range.startS, endS: range.endS } : { libraryId: it.libraryId, fileId: it.fileId }));
  }

  async sendRequested(items: Array<{ libraryId: number; fileId: number }>, whole: boolean, source: 'list' | 'transport'): Promise<void> {
    if (items.length === 0) return;
    if (!whole) {
      await this.host.send({ items: this.itemsWithRange(items), whole: false, source });
      return;
    }
    let ask = true;
    try {
      const prefs = await loadDawPrefs<{ wholeSendDialog?: boolean } | null>();
      ask = prefs?.wholeSendDialog !== false;
    } catch (e) {
      logWarn(`daw_load_prefs: ${errorText(e)}`);
    }
    const plain = items.map((it) => ({ libraryId: it.libraryId, fileId: it.fileId }));
    if (!ask) {
      await this.host.send({ items: plain, whole: true, source });
      return;
    }
    const choice = await this.host.confirmWholeSend(items.length, dawTarget());
    if (choice) await this.host.send({ items: plain, whole: true, stripSilence: choice.stripSilence, source });
  }

  // A drag out of the window was dropped into the DAW. A partial clip is
  // replaced by a send of its range only when it is the loaded sound's.
  async dropSend(d: DropDetail): Promise<void> {
    const drop = d.drop ?? {};
    let items: DawItem[] = d.items.map((it) => ({ libraryId: it.libraryId, fileId: it.fileId }));
    if (d.selection) {
      const range = this.host.transportRange();
      const only = d.items.length === 1 ? d.items[0]! : null;
      if (!only || !range || range.libraryId !== only.libraryId || range.fileId !== only.fileId) {
        logWarn('a partial clip dropped into the DAW is kept as the DAW imported it');
        notify.info(msg('ドロップした項目を「送信」と同じ内容に置き換えられなかったため、DAW が取り込んだままにしました。理由はログに記録しました。', { id: 'notifications.daw.drop-kept-as-is' }));
        return;
      }
      items = [{ ...only, startS: range.startS, endS: range.endS }];
    }
    await this.host.send({ items, whole: false, source: d.source, replaceDrop: { arm: drop.arm, files: drop.files }, clipPath: drop.clipPath ?? null });
  }
}
