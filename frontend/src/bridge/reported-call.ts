// Commands whose native side is not in this build answer with the
// dispatcher's "not available" text. Besides the view's own failure display,
// the user sees that once per command as a failure toast, so a dialog that
// cannot work in this build says so plainly. The typed modules of the dialogs
// that may meet such a build call through here instead of `invoke`.
import { msg, str } from '@lit/localize';
import { notify } from '../core/notify';
import { errorText, invoke } from './bridge';

const UNAVAILABLE = /is not available in this build/;
const reported = new Set<string>();

export function invokeReported<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(name, args).catch((e: unknown) => {
    const text = errorText(e);
    if (UNAVAILABLE.test(text) && !reported.has(name)) {
      reported.add(name);
      // The reply is the program's own English; the lead-in is in the user's language.
      notify.error(msg(str`この機能はまだこのビルドにありません: ${text}`, { id: 'native-call.unavailable' }));
    }
    throw e;
  });
}
