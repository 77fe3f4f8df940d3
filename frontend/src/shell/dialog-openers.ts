// Dialogs the shell opens only on request, each imported the first time it is
// needed: some placed on the page body while open, the others kept closed in
// the shell's own tree, where their events are wired.
import type { MouseBindings, Shortcuts } from '../core/shortcuts';
import type { AddLibraryOptions, AddLibraryResult } from '../dialogs/add-library-dialog';
import type { CollectionIoDialog } from '../dialogs/collection-file-dialog';
import type { LibraryIoDialog } from '../dialogs/library-bundle-dialog';
import type { LibrarySetDialog } from '../dialogs/library-set-dialog';
import type { ShortcutSettingsDialog } from '../dialogs/shortcut-settings-dialog';
import { openInPlace } from '../dialogs/lazy-dialog';

// The shortcut settings edit the live binding models; `changed` saves them.
export async function showShortcutSettingsDialog(params: {
  shortcuts: Shortcuts;
  mouse: MouseBindings;
  changed: () => void;
  closed: () => void;
}): Promise<void> {
  await import('../dialogs/shortcut-settings-dialog');
  const dialog = document.createElement('shortcut-settings-dialog') as ShortcutSettingsDialog;
  dialog.shortcuts = params.shortcuts;
  dialog.mouse = params.mouse;
  dialog.addEventListener('shortcuts-changed', params.changed);
  dialog.addEventListener('dialog-closed', params.closed);
  document.body.appendChild(dialog);
}

// The licence texts; removed again when closed.
export async function showLicenseDialog(closed: () => void): Promise<void> {
  await import('../dialogs/license-dialog');
  const dialog = document.createElement('license-dialog');
  dialog.addEventListener('dialog-closed', () => {
    dialog.remove();
    closed();
  });
  document.body.appendChild(dialog);
}

export const showLibrarySetDialog = (dialog: () => LibrarySetDialog | null) =>
  openInPlace(() => import('../dialogs/library-set-dialog'), dialog, (d) => d.openDialog());

// A library bundle's export (of one library, or a choice when null) or import.
export const showLibraryBundleDialog = (dialog: () => LibraryIoDialog | null, mode: 'export' | 'import', libraryId: number | null = null) =>
  openInPlace(() => import('../dialogs/library-bundle-dialog'), dialog, (d) => (mode === 'export' ? d.openExport(libraryId) : d.openImport()));

export const showCollectionFileDialog = (dialog: () => CollectionIoDialog | null, mode: 'export' | 'import') =>
  openInPlace(() => import('../dialogs/collection-file-dialog'), dialog, (d) => (mode === 'export' ? d.openExport() : d.openImport()));

// The name and options of a folder about to be registered; null when cancelled.
export async function showAddLibraryDialog(options: AddLibraryOptions): Promise<AddLibraryResult | null> {
  const { openAddLibraryDialog } = await import('../dialogs/add-library-dialog');
  return openAddLibraryDialog(options);
}
