// What the transport drags out of the window: the selected range as a clip
// (its picture drawn from the waveform, the playback the native drag runs
// shown by the cursor) and, from the name, the whole file, which dropped back
// on the window lands like rows dragged from a list. A drop on a DAW goes to
// the shell as a send.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { msg, str } from '@lit/localize';
import { startClipDrag, type FileRow } from '../bridge/commands';
import { errorText } from '../bridge/bridge';
import { startFilesDrag } from '../bridge/playback-commands';
import { beginDrag, endDrag, setDragItems } from '../controls/drag-payload';
import { emit } from '../core/events';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { notifyDawDropRefused } from '../dialogs/daw-send';
import { buildClipImage } from './clip-image';
import type { FrameRange } from './playback-rules';
import type { Bands } from './wave-bands';
import { clipDragFailureText } from './clip-drag-failure';

const NAME_DRAG_PX = 5;

declare global {
  interface Window {
    __orvaneClipDragPlayback?: (seconds: number, playing: boolean) => void;
    __orvaneClipDragEnd?: () => void;
  }
}

export interface DragHost extends ReactiveControllerHost, HTMLElement {
  readonly item: FileRow | null;
  readonly frames: number;
  readonly pitchPercent: number;
  readonly peaks: Bands | null;
  readonly selection: FrameRange | null;
  readonly foreignDrag: boolean;
  waveRow(): HTMLElement | null;
  setExternalDrive(active: boolean): void;
  setExternalPosition(seconds: number, playing: boolean): void;
}

export class TransportDrags implements ReactiveController {
  private namePress: { x: number; y: number } | null = null;

  constructor(private readonly host: DragHost) {
    host.addController(this);
  }

  hostConnected(): void {}

  // Resolves when the drag has ended; `dragged` tells whether something was dropped.
  async dragClip(): Promise<boolean> {
    const h = this.host;
    const item = h.item;
    const sel = h.selection;
    if (!item || !sel || !item.absolutePath) return false;
    const row = h.waveRow();
    row?.classList.add('clip-dragging');
    window.__orvaneClipDragPlayback = (seconds, playing) => {
      h.setExternalDrive(true);
      h.setExternalPosition(seconds, playing);
    };
    window.__orvaneClipDragEnd = () => {
      delete window.__orvaneClipDragPlayback;
      delete window.__orvaneClipDragEnd;
      h.setExternalDrive(false);
    };
    let image = null;
    try {
      image = h.peaks ? buildClipImage(h, h.peaks, sel.start / h.frames, sel.end / h.frames) : null;
    } catch (e) {
      logWarn(`clip drag image: ${errorText(e)}`);
    }
    let dragged = false;
    try {
      const reply = await startClipDrag({
        path: item.absolutePath, startFrame: sel.start, endFrame: sel.end, speed: h.pitchPercent / 100, image, dawSend: item.libraryId !== 0,
      });
      dragged = reply?.dragged === true;
      if (reply?.notReady) {
        notify.error(msg('クリップの準備ができる前にドロップされたようです。準備ができてから、もう一度ドラッグしてください。', { id: 'notifications.clip-drag-not-ready' }));
      } else if (reply?.error) {
        notify.error(msg(str`選択範囲をドラッグできませんでした: ${clipDragFailureText(reply.error)}`, { id: 'notifications.clip-drag-failed' }));
      } else if (reply?.dawDrop) {
        emit(h, 'daw-drop-send', { items: [{ libraryId: item.libraryId, fileId: item.id }], drop: reply.dawDrop, source: 'transport', selection: { start: sel.start, end: sel.end } });
      }
    } catch (e) {
      const text = errorText(e);
      if (text.includes('UNSUPPORTED_PLATFORM')) logWarn(`clip drag: ${text}`);
      else notify.error(msg(str`選択範囲をドラッグできませんでした: ${clipDragFailureText(text)}`, { id: 'notifications.clip-drag-failed' }));
    } finally {
      row?.classList.remove('clip-dragging');
      window.__orvaneClipDragEnd?.();
    }
    return dragged;
  }

  cancelNamePress(): void {
    this.namePress = null;
  }

  readonly onNamePress = (e: PointerEvent): void => {
    if (e.button === 0 && this.host.item && !this.host.foreignDrag) this.namePress = { x: e.clientX, y: e.clientY };
  };

  // The name dragged out of the window carries the whole file.
  readonly onNameMove = (e: PointerEvent): void => {
    const h = this.host;
    const p = this.namePress;
    const item = h.item;
    if (!p || !item || Math.abs(e.clientX - p.x) + Math.abs(e.clientY - p.y) < NAME_DRAG_PX) return;
    this.namePress = null;
    const key = { libraryId: item.libraryId, fileId: item.id };
    const dawSend = item.libraryId !== 0;
    beginDrag('files', h);
    setDragItems([{ ...key, ordinal: item.ordinal ?? 0 }]);
    startFilesDrag([item.absolutePath], dawSend, dawSend ? [key] : [])
      .then((r) => {
        if (r?.dawRefused) notifyDawDropRefused(r.dawRefused);
        else if (r?.dawDrop) emit(h, 'daw-drop-send', { items: [key], drop: r.dawDrop, source: 'transport' });
      })
      .catch((err) => notify.error(msg(str`ドラッグできませんでした: ${errorText(err)}`, { id: 'result-list.toast.drag-failed' })))
      .finally(() => endDrag('files', h));
  };
}
