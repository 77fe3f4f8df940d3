// Sending sounds to a DAW: its hosts and target, the stored send options and
// the send itself, typed. Each caller names the part of the reply it reads.
// The settings' DAW panel reaches the rest through the reporting call: a
// build without the DAW link says so once per command.
import { invoke } from './bridge';
import { invokeReported } from './reported-call';

export const getDawStatus = <S>() => invoke<S>('daw_status');
export const loadDawPrefs = <P>() => invoke<P>('daw_load_prefs');
export const sendToDaw = <R>(req: unknown) => invoke<R>('daw_send', { req });
export const cancelDawSend = (jobId: string) => invoke<boolean>('daw_send_cancel', { jobId });
// A clip made for a drop the DAW did not take.
export const discardDroppedClip = (path: string) => invoke<void>('discard_dropped_clip', { path });

// `reported`: the user asked (not a background look-up), so a build without the
// command says so in a toast.
export const getDawStatusReported = <S>() => invokeReported<S>('daw_status');
export const loadDawPrefsReported = <P>() => invokeReported<P>('daw_load_prefs');
export const saveDawPrefs = (prefs: unknown) => invokeReported<void>('daw_save_prefs', { prefs });
// Puts the DAW's extension into its configuration folder (the default one when null).
export const installDawHost = (hostId: string, configDir: string | null) =>
  invokeReported<{ hostRunning?: boolean }>('daw_install_host', { hostId, configDir });
export const uninstallDawHost = (hostId: string) => invokeReported<{ hostRunning?: boolean }>('daw_uninstall_host', { hostId });
export const pickDawFolder = (title: string) => invokeReported<string | null>('daw_pick_folder', { title });
