// The DAW send as the window offers it: the target DAW's name for menus, sends
// of the selected rows (split at silence with its confirmation), and a fresh
// look at the target whenever a send says the setup is missing.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import type { FileRow } from '../bridge/commands';
import { FEATURES } from '../core/features';
import { logWarn } from '../core/log';
import type { MenuItem as ContextMenuItem } from '../menus/ov-context-menu';
import { dawStatus, type DawStatus } from './daw-commands';
import type { DawSendOptions, FileKey } from './daw-model';
import { sendToDaw, type DawSendResult } from './daw-send';
import { sendWholeToDaw } from './daw-send-whole-dialog';

const SCRATCH_LIBRARY_ID = 0;
// The one DAW the window's sends go to, for every menu and dialog that sends;
// read at start-up, after the DAW settings change and when a send finds the
// setup missing. Whoever draws from it is told when it changes.
let target: { id: string; name: string } | null = null;
const watchers = new Set<() => void>();

function takeStatus(s: DawStatus): void {
  const host = s.hosts.find((h) => h.id === s.sendTarget);
  const next = host ? { id: host.id, name: host.name } : null;
  if (next?.id === target?.id && next?.name === target?.name) return;
  target = next;
  for (const w of [...watchers]) w();
}

export async function refreshDawTarget(quiet = false): Promise<void> {
  try {
    takeStatus(await dawStatus(quiet));
  } catch (e) {
    logWarn(`DAW の送信先を確認できませんでした: ${errorText(e)}`);
  }
}

export function watchDawTarget(changed: () => void): () => void {
  watchers.add(changed);
  return () => watchers.delete(changed);
}

export const dawTargetName = () => target?.name ?? 'DAW';
// The name of the DAW sends go to, or null when there is none.
export const dawTarget = () => target?.name ?? null;

const keysOf = (rows: readonly FileRow[]): FileKey[] =>
  rows.filter((r) => r.libraryId !== SCRATCH_LIBRARY_ID).map((r) => ({ libraryId: r.libraryId, fileId: r.id }));

export async function sendRowsToDaw(rows: readonly FileRow[], speedPercent: number, whole: boolean,
  options: Omit<DawSendOptions, 'whole' | 'stripSilence'> = {}): Promise<DawSendResult> {
  if (!FEATURES.dawIntegration) return 'skipped';
  const items = keysOf(rows);
  const result = whole ? await sendWholeToDaw(items, speedPercent, dawTargetName(), options) : await sendToDaw(items, speedPercent, options);
  if (result === 'needsSetup') await refreshDawTarget();
  return result;
}

// The DAW submenu of the list and transport menus; null without the DAW
// feature, and in the transport also where it cannot send (the list shows it
// disabled there). `choose` takes an entry (split at silence or not) in place
// of sending the rows here; `target` names the DAW sends go to (null: none).
export function dawContextMenuItem(rows: readonly FileRow[], speedPercent: number,
  options: Omit<DawSendOptions, 'whole' | 'stripSilence'> = {}, choose?: (whole: boolean) => void,
  target: string | null = dawTarget()): ContextMenuItem | null {
  if (!FEATURES.dawIntegration) return null;
  const usable = target !== null && rows.length > 0 && !rows.some((r) => r.libraryId === SCRATCH_LIBRARY_ID);
  if (!usable && options.source === 'transport') return null;
  const name = target ?? 'DAW';
  return {
    label: msg('DAW 連携', { id: 'result-list.menu.daw-menu' }), separatorBefore: true, disabled: !usable, testid: 'daw-menu',
    submenu: [
      { label: msg(str`送る : ${name}`, { id: 'result-list.menu.daw-send-v3' }), testid: 'daw-send',
        action: () => (choose ? choose(false) : void sendRowsToDaw(rows, speedPercent, false, options)) },
      { label: msg(str`無音で分割して送る : ${name}`, { id: 'result-list.menu.daw-send-split' }), testid: 'daw-send-whole',
        action: () => (choose ? choose(true) : void sendRowsToDaw(rows, speedPercent, true, options)) },
    ],
  };
}
