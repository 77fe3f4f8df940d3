// Typed wrappers of the native commands behind the settings and UCS auto-tag
// dialogs (the reply shapes are the program's).
import { invoke, ProgressChannel } from './bridge';

export interface StartupRootCheck {
  enabled: boolean;
  locked: boolean;
}
export interface ClipExportDir {
  effective: string | null;
  [key: string]: unknown;
}
export interface AiClientStatus {
  detected: boolean;
  alreadyConfigured: boolean;
}
export interface AudioDevice {
  id: string;
  name: string;
}

export const getPortableInfo = () => invoke<{ isPortable: boolean }>('get_portable_info');
export const getSplashCharacter = () => invoke<string | null>('get_splash_character');
export const getWatchReconcileMinutes = () => invoke<number>('get_watch_reconcile_minutes');
export const setWatchReconcileMinutes = (minutes: number) => invoke<void>('set_watch_reconcile_minutes', { minutes });
export const getStartupRootCheck = () => invoke<StartupRootCheck>('get_startup_root_check');
export const setStartupRootCheck = (enabled: boolean) => invoke<void>('set_startup_root_check', { enabled });
export const getClipExportDir = () => invoke<ClipExportDir>('get_clip_export_dir');
export const setClipExportDir = (path: string) => invoke<ClipExportDir>('set_clip_export_dir', { path });
export const openClipExportDir = () => invoke<void>('open_clip_export_dir');
export const getLogDir = () => invoke<string>('get_log_dir');
export const openFolder = (path: string) => invoke<void>('open_folder', { path });
export const listAudioDevices = () => invoke<Array<AudioDevice & { isDefault?: boolean }>>('list_audio_devices');

export type AiClient = 'codex' | 'claude_desktop';
export const aiClientStatus = (client: AiClient) => invoke<AiClientStatus>(`${client}_status`);
export const setupAiClient = (client: AiClient) => invoke<unknown>(`setup_${client}`);
export const teardownAiClient = (client: AiClient) => invoke<{ copyRemains?: boolean } | null>(`teardown_${client}`);

export interface UcsAutotagTarget {
  libraryId: number;
  name: string;
  targetCount: number;
  totalCount: number;
}
export interface UcsAutotagProgress {
  phase: string;
  libraryId: number;
  processed: number;
  total: number;
  taggedFiles: number;
}
export interface UcsAutotagResult {
  libraryId: number;
  taggedFiles: number;
  error: string | null;
}

export const ucsAutotagTargets = () => invoke<UcsAutotagTarget[]>('ucs_autotag_targets');
export const resetUcsAutotagCancel = () => invoke<void>('reset_ucs_autotag_cancel');
export const cancelUcsAutotag = () => invoke<void>('cancel_ucs_autotag');

// The records arrive while the command runs; the channel closes with its reply.
export async function applyUcsAutotag(libraryIds: number[], onProgress: (p: UcsAutotagProgress) => void): Promise<UcsAutotagResult[]> {
  const channel = new ProgressChannel<UcsAutotagProgress>(onProgress);
  try {
    return await invoke<UcsAutotagResult[]>('apply_ucs_autotag', { libraryIds, onProgress: channel });
  } finally {
    channel.close();
  }
}

// The stored document is JSON text; what cannot be read counts as empty.
export async function loadUcsAutotagPrefs(): Promise<Record<string, unknown>> {
  const text = await invoke<string | null>('load_ucs_autotag_prefs');
  if (!text) return {};
  const v: unknown = JSON.parse(text);
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}
export const saveUcsAutotagPrefs = (doc: Record<string, unknown>) =>
  invoke<void>('save_ucs_autotag_prefs', { payload: JSON.stringify(doc) });

// The assistant connection's switches.
export const setAiIntegrationEnabled = (enabled: boolean) => invoke<void>('set_ai_integration_enabled', { enabled });
export const setOpIndexEnabled = (enabled: boolean) => invoke<void>('set_op_index_enabled', { enabled });
export const setCollectionOpsEnabled = (enabled: boolean) => invoke<void>('set_collection_ops_enabled', { enabled });

// The settings' "clear everything" actions; each cannot be undone.
export const clearAllTags = () => invoke<void>('clear_all_tags');
export const clearCollections = () => invoke<void>('clear_collections');
export const clearAiRules = () => invoke<void>('clear_ai_rules');

export const getLicenseText = () => invoke<string>('get_license_text');

export const getAiIntegrationState = () => invoke<{ enabled?: boolean; connected?: boolean } | null>('get_ai_integration_state');
// The operation index the assistant connection numbers tree rows with.
export const getOpIndexSnapshot = <S>() => invoke<S | null>('get_op_index_snapshot');
