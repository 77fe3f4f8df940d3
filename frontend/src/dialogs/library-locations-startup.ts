// After the splash hands over, the library locations dialog opens by itself when
// the start-up check found libraries whose folders are gone, and the first time
// it closes a hint tells where to find it again.
import { msg } from '@lit/localize';
import type { StartupReport } from './library-locations-model';

export const LOCATIONS_HINT_POPUP = 'library-locations-hint';
export const POLL_MS = 3000;
const PER_LIBRARY_MS = 3000;
const BASE_WAIT_MS = 60000;

export type StartupOutcome = 'opened-startup' | 'opened-menu' | 'nothing' | 'timed-out';

export interface StartupCheckDeps {
  invoke: <T>(name: string) => Promise<T>;
  listen: (event: string, cb: () => void) => () => void;
  whenNoModal: () => Promise<void>;
  openStartup: (report: StartupReport) => Promise<void>;
  openFromMenu: () => Promise<void>;
  log: (text: string) => void;
}

type Decision = { kind: 'wait' } | { kind: 'nothing' } | { kind: 'startup'; report: StartupReport } | { kind: 'menu' };

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// A portable report that is not there yet waits like a check still running: the
// matching may still be walking the disk when the window comes up.
async function decide(d: StartupCheckDeps, portable: boolean): Promise<Decision> {
  try {
    if (portable) {
      const report = await d.invoke<StartupReport | null>('get_startup_roots_report');
      if (!report) return { kind: 'wait' };
      const failed = Array.isArray(report.failed) ? report.failed.length : 0;
      return (report.warnings?.length ?? 0) > 0 || failed > 0 ? { kind: 'startup', report } : { kind: 'nothing' };
    }
    const missing = await d.invoke<number[] | null>('get_startup_missing_libraries');
    if (missing === null || missing === undefined) return { kind: 'wait' };
    return missing.length ? { kind: 'menu' } : { kind: 'nothing' };
  } catch (e) {
    d.log(`起動時のルート確認の結果を読めませんでした: ${errText(e)}`);
    return { kind: 'nothing' };
  }
}

// Polls (and follows the native "checked" event) until the start-up check has an
// answer or the time allowed for it runs out; opens the dialog once no other
// modal dialog is in the way.
export async function runStartupLocationsCheck(d: StartupCheckDeps): Promise<StartupOutcome> {
  let count = 100;
  try {
    count = (await d.invoke<unknown[]>('list_libraries'))?.length ?? 0;
  } catch (e) {
    d.log(`list_libraries: ${errText(e)}`);
  }
  let portable = false;
  try {
    portable = (await d.invoke<{ isPortable?: boolean } | null>('get_portable_info'))?.isPortable === true;
  } catch (e) {
    d.log(`get_portable_info: ${errText(e)}`);
  }
  const decision = await new Promise<Decision | null>((resolve) => {
    let settled = false;
    let running = false;
    let again = false;
    const finish = (r: Decision | null) => {
      if (settled) return;
      settled = true;
      clearInterval(poll);
      clearTimeout(deadline);
      unlisten();
      resolve(r);
    };
    // One decision at a time; a poll that arrives meanwhile runs right after it.
    const attempt = async () => {
      if (settled) return;
      if (running) {
        again = true;
        return;
      }
      running = true;
      const r = await decide(d, portable);
      running = false;
      if (r.kind !== 'wait') finish(r);
      else if (again) {
        again = false;
        void attempt();
      }
    };
    const poll = setInterval(() => void attempt(), POLL_MS);
    const deadline = setTimeout(() => {
      d.log('起動時のルート確認の結果が時間内に届かないため、「ライブラリの場所の確認」は自動で開きません');
      finish(null);
    }, PER_LIBRARY_MS * count + BASE_WAIT_MS);
    const unlisten = d.listen('library-roots-startup-checked', () => void attempt());
    void attempt();
  });
  if (!decision) return 'timed-out';
  if (decision.kind === 'nothing' || decision.kind === 'wait') return 'nothing';
  await d.whenNoModal();
  try {
    if (decision.kind === 'startup') await d.openStartup(decision.report);
    else await d.openFromMenu();
  } catch (e) {
    d.log(`ライブラリの場所の確認を開けませんでした: ${errText(e)}`);
  }
  return decision.kind === 'startup' ? 'opened-startup' : 'opened-menu';
}

export interface HintDeps {
  shownPopups: () => readonly string[];
  markShown: (ids: string[]) => void;
  show: (options: { title: string; message: string; okText: string }) => Promise<void>;
}

// Shown once, the first time the dialog closes.
export async function showLocationsHintOnce(d: HintDeps): Promise<boolean> {
  if (d.shownPopups().includes(LOCATIONS_HINT_POPUP)) return false;
  await d.show({
    title: msg('ライブラリの場所の確認', { id: 'lib-locations.hint-title' }),
    message: msg('「ライブラリの場所の確認」は、ライブラリツリーのメニュー「ライブラリの場所を確認...」からいつでも開けます', { id: 'lib-locations.hint-message' }),
    okText: msg('閉じる', { id: 'lib-locations.hint-ok' }),
  });
  const now = d.shownPopups();
  if (!now.includes(LOCATIONS_HINT_POPUP)) d.markShown([...now, LOCATIONS_HINT_POPUP]);
  return true;
}
