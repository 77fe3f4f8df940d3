// The DAW integration commands: hosts switched off by a feature flag are
// hidden from the status, and sends go to the remembered target (never to a
// hidden host; that is refused here without a native call).
import { listen } from '../bridge/bridge';
import {
  cancelDawSend, getDawStatus, getDawStatusReported, installDawHost, loadDawPrefs, loadDawPrefsReported, pickDawFolder, saveDawPrefs,
  sendToDaw, uninstallDawHost,
} from '../bridge/daw-commands';
import { FEATURES } from '../core/features';
import type { DawSendRequest } from './daw-model';

export const DAW_NO_SEND_TARGET = 'none';

export interface DawHost {
  id: string;
  name: string;
  guideKey?: string;
  state: string;
  configDir?: string | null;
  isDefaultDir?: boolean;
  bundled?: boolean;
}

export interface DawStatus {
  hosts: DawHost[];
  sendTarget: string | null;
  bundled: boolean;
}

export interface DawPrefs {
  hosts?: unknown;
  sendTarget?: string;
  sendOptions?: {
    copyDir?: string;
    stack?: 'horizontal' | 'vertical';
    gapS?: number;
    advanceCursor?: boolean;
    focusReaper?: boolean;
  };
  stripSilence?: unknown;
  wholeSendDialog?: boolean;
  [key: string]: unknown;
}

export interface DawSendReply {
  placed?: number;
  failed?: Array<{ path?: string; reason?: string }>;
  warnings?: string[];
  stripNotices?: Array<{ kind?: string; name?: string }>;
  replaced?: boolean;
}

const DAW_CODES = new Set([
  'cancelled', 'extNotConnected', 'extOutdated', 'extTimeout', 'extFailed', 'extForbiddenDestination', 'hostNotFound',
  'noSendTarget', 'configDirNotFound', 'configDirInvalid', 'extNotBundled', 'noItems', 'tooLarge', 'resolveFailed', 'io',
]);

export interface DawError {
  code: string;
  message: string;
}

export function isDawError(e: unknown): e is DawError {
  if (!e || typeof e !== 'object') return false;
  const r = e as Record<string, unknown>;
  return typeof r.code === 'string' && DAW_CODES.has(r.code) && typeof r.message === 'string';
}

const hostAvailable = (id: string) => id !== 'live' || FEATURES.dawLive;
const installed = (h: DawHost) => h.state !== 'notInstalled';

let rememberedTarget: string | null = null;

export function filterDawStatus(reply: DawStatus): DawStatus {
  const hosts = reply.hosts ?? [];
  if (hosts.every((h) => hostAvailable(h.id))) return reply;
  const available = hosts.filter((h) => hostAvailable(h.id));
  const named = available.find((h) => h.id === reply.sendTarget && installed(h));
  const target = named ?? available.find(installed) ?? null;
  return {
    hosts: available,
    sendTarget: target ? target.id : null,
    bundled: reply.bundled ?? (available.length > 0 && available.every((h) => h.bundled === true)),
  };
}

// `quiet`: a background look-up that raises no toast when the build lacks it.
export async function dawStatus(quiet = false): Promise<DawStatus> {
  const status = filterDawStatus(await (quiet ? getDawStatus<DawStatus>() : getDawStatusReported<DawStatus>()));
  rememberedTarget = status.sendTarget ?? null;
  return status;
}

export function dawSend(req: DawSendRequest & { host?: string }): Promise<DawSendReply> {
  const host = req.host ?? rememberedTarget;
  if (host && !hostAvailable(host)) {
    return Promise.reject({ code: 'noSendTarget', message: `the target DAW is not available: ${host}` });
  }
  return sendToDaw<DawSendReply>(host ? { ...req, host } : req);
}

export const dawSendCancel = cancelDawSend;
export const onDawSendProgress = (cb: (p: { jobId?: string; phase?: string; ratio?: number }) => void) => listen('daw-send-progress', cb);
// `quiet` as for the status: a background read raises no toast of its own.
export const dawLoadPrefs = (quiet = false) =>
  quiet ? loadDawPrefs<DawPrefs | null>() : loadDawPrefsReported<DawPrefs | null>();
export const dawSavePrefs = (prefs: DawPrefs) => saveDawPrefs(prefs);
export const dawInstallHost = (hostId: string, configDir: string | null = null) =>
  installDawHost(hostId, configDir);
export const dawUninstallHost = uninstallDawHost;
export const dawPickFolder = pickDawFolder;
export { discardDroppedClip } from '../bridge/daw-commands';
export { openFolder } from '../bridge/settings-commands';
