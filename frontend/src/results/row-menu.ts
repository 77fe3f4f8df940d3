// The row menu: opened on a row (which becomes the selection unless it is
// part of it already) or on the empty part of the list (which clears the
// selection), built from the list's kind, the selection's tags and
// collections, and run on the rows it was opened with.
import type { ReactiveControllerHost } from 'lit';
import { ContextConsumer } from '@lit/context';
import type { FileRow } from '../bridge/commands';
import { bindingText } from '../core/shortcuts';
import type { SelectOutcome, TagAssignMenu } from '../detail/tag-assign-menu';
import type { OvContextMenu } from '../menus/ov-context-menu';
import { loadRowMenuSources, rowMenuItems } from '../menus/result-row-menu';
import { collectionTreeContext } from '../shell/shell-context';
import { rowKey, type RowActions, type RowActionsHost } from './row-actions';

export type RowMenuHost = RowActionsHost & ReactiveControllerHost & HTMLElement & {
  // The row the menu is opened on becomes the selection; null clears it.
  chooseForMenu(row: FileRow | null): void;
  rowMenu(): OvContextMenu | null;
};

export class RowMenuController {
  private menuTags: TagAssignMenu | null = null;
  // The collection pane's tree, for "Add to Collection".
  private readonly collections: ContextConsumer<typeof collectionTreeContext, RowMenuHost>;

  constructor(private readonly host: RowMenuHost, private readonly actions: RowActions) {
    this.collections = new ContextConsumer(host, { context: collectionTreeContext });
  }

  // The menu closed: its tag lists are let go.
  closed(): void {
    this.menuTags?.dispose();
    this.menuTags = null;
  }

  // The list's contextmenu handler.
  open = async (e: MouseEvent): Promise<void> => {
    const path = e.composedPath();
    if (path.some((n) => n instanceof HTMLElement && n.classList.contains('header'))) return;
    e.preventDefault();
    const rowEl = path.find((n): n is HTMLElement => n instanceof HTMLElement && n.classList.contains('row'));
    const row = rowEl ? this.host.rows[Number(rowEl.dataset.index)] ?? null : null;
    const { clientX: x, clientY: y } = e;
    this.host.chooseForMenu(row);
    // What the menu was opened on: its items act on these rows, not on what
    // the list selects by the time one is chosen.
    const rows = this.host.selectedRows;
    const targets = rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id, ordinal: r.ordinal ?? 0 }));
    const sources = await loadRowMenuSources(targets, row !== null, this.actions.menuFlags(), this.host.indexGeneration, this.collections.value);
    this.menuTags?.dispose();
    this.menuTags = sources.tags;
    const menu = this.host.rowMenu();
    if (!menu) return;
    const build = () => rowMenuItems({
      ...sources, flags: this.actions.menuFlags(), onRow: row !== null, selectedCount: rows.length,
      contextChecked: row !== null && this.host.checkedKeys.has(rowKey(row)),
      segmentPlay: row !== null && this.host.segmentPlayAvailable(row),
      shortcut: (action) => {
        const b = this.host.shortcuts.bindings(action)[0];
        return b ? bindingText(b) : undefined;
      },
      run: (id) => this.actions.runMenuAction(id, row, rows, sources.tree),
      tagOutcome: (o: SelectOutcome) => {
        if (o === 'refresh' && menu.open) menu.show(build(), x, y);
        if (o === 'close') menu.close();
      },
    });
    menu.show(build(), x, y);
  };
}
