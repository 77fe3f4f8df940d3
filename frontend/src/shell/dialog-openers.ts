// Dialogs the shell opens only on request, each through the one show-dialog
// path: imported the first time it is needed, some placed on the page body
// while open, the others kept closed in the shell's own tree, where their
// events are wired.
import type { MouseBindings, Shortcuts } from '../core/shortcuts';
import type { AddLibraryOptions, AddLibraryResult } from '../dialogs/add-library-dialog';
import type { CollectionIoDialog } from '../dialogs/collection-file-dialog';
import type { LibraryIoDialog } from '../dialogs/library-bundle-dialog';
import type { LibrarySetDialog } from '../dialogs/library-set-dialog';
import type { ShortcutSettingsDialog } from '../dialogs/shortcut-settings-dialog';
import type { LitElement } from 'lit';
import { showDialog } from '../dialogs/show-dialog';

// The shortcut settings edit the live binding models; `changed` saves them.
export async function showShortcutSettingsDialog(params: {
  shortcuts: Shortcuts;
  mouse: MouseBindings;
  changed: () => void;
  closed: () => void;
}): Promise<void> {
  await showDialog<ShortcutSettingsDialog>(() => import('../dialogs/shortcut-settings-dialog'), {
    kind: 'body',
    tag: 'shortcut-settings-dialog',
    removeOnClose: false,
    setup: (dialog) => {
      dialog.shortcuts = params.shortcuts;
      dialog.mouse = params.mouse;
      dialog.addEventListener('shortcuts-changed', params.changed);
      dialog.addEventListener('dialog-closed', params.closed);
    },
  });
}

// The licence texts; removed again when closed.
export async function showLicenseDialog(closed: () => void): Promise<void> {
  await showDialog<LitElement>(() => import('../dialogs/license-dialog'), {
    kind: 'body',
    tag: 'license-dialog',
    removeOnClose: true,
    setup: (dialog) => dialog.addEventListener('dialog-closed', closed),
  });
}

export const showLibrarySetDialog = (dialog: () => LibrarySetDialog | null) =>
  showDialog(() => import('../dialogs/library-set-dialog'), { kind: 'in-place', find: dialog, open: (d) => d.openDialog() });

// A library bundle's export (of one library, or a choice when null) or import.
export const showLibraryBundleDialog = (dialog: () => LibraryIoDialog | null, mode: 'export' | 'import', libraryId: number | null = null) =>
  showDialog(() => import('../dialogs/library-bundle-dialog'), {
    kind: 'in-place', find: dialog, open: (d) => (mode === 'export' ? d.openExport(libraryId) : d.openImport()),
  });

export const showCollectionFileDialog = (dialog: () => CollectionIoDialog | null, mode: 'export' | 'import') =>
  showDialog(() => import('../dialogs/collection-file-dialog'), {
    kind: 'in-place', find: dialog, open: (d) => (mode === 'export' ? d.openExport() : d.openImport()),
  });

// The name and options of a folder about to be registered; null when cancelled.
export const showAddLibraryDialog = (options: AddLibraryOptions): Promise<AddLibraryResult | null> =>
  showDialog(() => import('../dialogs/add-library-dialog'), (m) => ({
    kind: 'modal', tag: 'add-library-dialog', setup: m.setUpAddLibraryDialog(options),
  }));
