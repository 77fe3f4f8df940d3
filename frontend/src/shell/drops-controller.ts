// Drops on the window: folders become libraries, files go to the shown
// collection or Scratch, rows dragged inside the window land on collections,
// and the native drag hooks tell which drags are our own.
import type { ReactiveController, LitElement } from 'lit';
import { msg } from '@lit/localize';
import { dragOwner } from '../controls/drag-payload';
import { attachNativeDragHooks, type NativeDragHooks } from '../drops/native-drag-hooks';
import { RowDrops } from '../drops/row-drops';
import { attachShellDrops, type ShellDrops } from '../drops/shell-drops';
import type { CentreView } from './centre-view';
import type { CollectionTabs } from '../tabs/collection-tabs';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import type { AppTransport } from '../transport/app-transport';

// What dropped files and Scratch reach of the window; the shell is one.
export interface DropsHost extends Pick<LitElement, 'addController' | 'renderRoot'> {
  addLibraryFolders(paths: string[]): Promise<void>;
  readonly centre: CentreView;
  readonly collectionTabs: CollectionTabs;
  readonly search: SearchOrchestrator;
  readonly transport: AppTransport | null;
}

export class DropsController implements ReactiveController {
  private files: ShellDrops | null = null;
  private rows: RowDrops | null = null;
  private native: NativeDragHooks | null = null;

  constructor(private readonly shell: DropsHost) {
    shell.addController(this);
  }

  hostConnected(): void {
    const shell = this.shell;
    const tabs = shell.collectionTabs;
    const activeCollection = () => shell.centre.shownCollection(false);
    // A collection that received sounds is read again when its list is the one shown.
    const collectionChanged = (id: number) => {
      if (tabs.showing && tabs.active === String(id)) tabs.activate(String(id));
    };
    this.files = attachShellDrops({
      root: shell.renderRoot,
      activeCollection,
      // A split centre's collection pane takes drops whichever pane is active.
      dropCollection: () => shell.centre.shownCollection(shell.centre.orient() !== 'none'),
      addLibraries: (paths) => shell.addLibraryFolders(paths),
      scratchChanged: (added, count) => {
        if (count !== null) tabs.setScratchCount(count);
        if (added) tabs.openFromTree({ double: true, selection: { id: 'sys-scratch', label: msg('スクラッチ', { id: 'app-shell.scratch-tab-label' }), smart: false } });
        else if (tabs.active === 'sys-scratch') tabs.activate('sys-scratch');
      },
      collectionChanged,
      ownDrop: (x, y, hasPaths) => this.native?.ownDrop(x, y, hasPaths) ?? false,
    });
    const transport = () => shell.transport;
    this.rows = new RowDrops({
      root: shell.renderRoot,
      activeCollection,
      collectionTab: (id) => {
        const t = tabs.tabSpecs().find((x) => x.id === id);
        return t ? { smart: t.kind !== 'collection', locked: t.locked === true } : null;
      },
      activateCollectionTab: (id) => tabs.activate(id),
      indexGeneration: () => shell.search.indexGeneration,
      collectionChanged,
      frame: (rect) => this.files?.drops.frame(rect),
      // The transport takes no pointer input from rows it did not start dragging.
      passing: (on) => transport()?.setForeignDrag(on && dragOwner() !== transport()),
    });
    this.rows.attach();
    this.native = attachNativeDragHooks(this.rows, transport);
  }

  hostDisconnected(): void {
    this.files?.drops.detach();
    this.files = null;
    this.rows?.detach();
    this.rows = null;
    this.native?.detach();
    this.native = null;
  }

  // The list's paste shortcut: the clipboard's files into the shown collection.
  paste(): void {
    this.files?.paste(null);
  }

  // The file chooser, then the copy into Scratch.
  pickIntoScratch(): void {
    void this.files?.pickIntoScratch();
  }
}
