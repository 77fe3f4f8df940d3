// Sending sounds to a DAW: its hosts and target, the stored send options and
// the send itself, typed. Each caller names the part of the reply it reads.
import { invoke } from './bridge';

export const getDawStatus = <S>() => invoke<S>('daw_status');
export const loadDawPrefs = <P>() => invoke<P>('daw_load_prefs');
export const sendToDaw = <R>(req: unknown) => invoke<R>('daw_send', { req });
export const cancelDawSend = (jobId: string) => invoke<boolean>('daw_send_cancel', { jobId });
// A clip made for a drop the DAW did not take.
export const discardDroppedClip = (path: string) => invoke<void>('discard_dropped_clip', { path });
