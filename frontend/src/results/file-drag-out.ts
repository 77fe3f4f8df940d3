// Dragging files out of the result list through the system drag: a press on
// a row moved 5 px or more drags the selection (the row becomes it unless it
// is selected already), the rows with a file on disk. Other programs get the
// files; the window's own trees and collections get their library keys; a DAW
// that takes the drop gets them sent as a send would place them. A drag from
// the check mark or the reorder grip is no drag.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import type { FileRow } from '../bridge/commands';
import { startFilesDrag } from '../bridge/playback-commands';
import { beginDrag, endDrag, setDragItems } from '../controls/drag-payload';
import { emit } from '../core/events';
import { notify } from '../core/notify';
import { notifyDawDropRefused } from '../dialogs/daw-send';

const DRAG_PX = 5;

export interface FileDragHost extends ReactiveControllerHost, HTMLElement {
  readonly selectedRows: FileRow[];
  readonly ownCollectionId: number | null;
  readonly scratchList: boolean;
  // Makes the row at `index` the selection unless it is selected already.
  chooseForDrag(index: number): void;
}

export class FileDragOut implements ReactiveController {
  private pressed: { x: number; y: number; index: number } | null = null;
  // The system drag runs until its command answers.
  private running = false;

  constructor(private readonly host: FileDragHost) {
    host.addController(this);
  }

  hostDisconnected(): void {
    this.release();
    if (!this.running) endDrag('files', this.host);
  }

  // The check mark and the reorder grip keep their presses to themselves.
  press(e: MouseEvent, index: number): void {
    if (e.button !== 0 || this.running) return;
    this.pressed = { x: e.clientX, y: e.clientY, index };
    window.addEventListener('mousemove', this.onMove, true);
    window.addEventListener('mouseup', this.release, true);
  }

  private release = (): void => {
    this.pressed = null;
    window.removeEventListener('mousemove', this.onMove, true);
    window.removeEventListener('mouseup', this.release, true);
  };

  private onMove = (e: MouseEvent): void => {
    const p = this.pressed;
    if (!p || Math.abs(e.clientX - p.x) + Math.abs(e.clientY - p.y) < DRAG_PX) return;
    this.release();
    void this.drag(p.index);
  };

  private async drag(index: number): Promise<void> {
    const h = this.host;
    h.chooseForDrag(index);
    const rows = h.selectedRows.filter((r) => r.absolutePath);
    if (rows.length === 0) return;
    const keys = rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id }));
    const dawSend = !h.scratchList;
    const collection = h.ownCollectionId;
    this.running = true;
    beginDrag('files', h);
    setDragItems(rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id, ordinal: r.ordinal ?? 0 })),
      collection === null ? null : String(collection));
    try {
      const reply = await startFilesDrag(rows.map((r) => r.absolutePath), dawSend, dawSend ? keys : []);
      if (reply?.dawRefused) notifyDawDropRefused(reply.dawRefused);
      else if (reply?.dawDrop) emit(h, 'daw-drop-send', { items: keys, drop: reply.dawDrop, source: 'list' });
    } catch (err) {
      notify.error(msg(str`ドラッグできませんでした: ${errorText(err)}`, { id: 'result-list.toast.drag-failed' }));
    } finally {
      this.running = false;
      endDrag('files', h);
    }
  }
}
