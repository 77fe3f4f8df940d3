// Dragging files out of the result list: a row dragged outside the selection
// becomes the selection; the selected rows with a file on disk go as a URI
// list and as text (to other programs) and as library keys (to the window's
// own collections). A drag from the check mark is no drag.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import type { FileRow } from '../bridge/commands';
import { beginDrag, endDrag, setDragItems } from '../controls/drag-payload';
import { dragData } from './file-actions';

export interface FileDragHost extends ReactiveControllerHost, HTMLElement {
  readonly selectedRows: FileRow[];
  readonly ownCollectionId: number | null;
  // Makes the row at `index` the selection unless it is selected already.
  chooseForDrag(index: number): void;
}

export class FileDragOut implements ReactiveController {
  constructor(private readonly host: FileDragHost) {
    host.addController(this);
  }

  hostDisconnected(): void {
    endDrag('files', this.host);
  }

  start(e: DragEvent, index: number): void {
    const fromMark = e.composedPath().some((n) => n instanceof HTMLElement && n.classList.contains('mark'));
    if (fromMark || !e.dataTransfer) {
      e.preventDefault();
      return;
    }
    this.host.chooseForDrag(index);
    const rows = this.host.selectedRows.filter((r) => r.absolutePath);
    if (rows.length === 0) {
      e.preventDefault();
      return;
    }
    const data = dragData(rows);
    e.dataTransfer.effectAllowed = 'copy';
    e.dataTransfer.setData('text/uri-list', data.uriList);
    e.dataTransfer.setData('text/plain', data.text);
    beginDrag('files', this.host);
    const collection = this.host.ownCollectionId;
    setDragItems(rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id, ordinal: r.ordinal ?? 0 })),
      collection === null ? null : String(collection));
  }

  end = () => endDrag('files', this.host);
}
