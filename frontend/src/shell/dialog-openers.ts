// Dialogs the shell opens only on request, each imported the first time it is
// needed and placed on the page body while open.
import type { MouseBindings, Shortcuts } from '../core/shortcuts';
import type { ShortcutSettingsDialog } from '../dialogs/shortcut-settings-dialog';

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
