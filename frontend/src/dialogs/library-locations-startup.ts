// After the splash hands over, the library locations dialog opens by itself when
// the start-up check found libraries whose folders are gone, and the first time
// it closes a hint tells where to find it again.
import { msg } from '@lit/localize';
import type { StartupReport } from './library-locations-model';

export const LOCATIONS_HINT_POPUP = 'library-locations-hint';
export const POLL_MS = 3000;
const PER_LIBRARY_MS = 3000;
const BASE_WAIT_MS = 60000;

export type StartupOutcome = 'opened-startup' | 'opened-menu' | 'nothing' | 'timed-out' | 'user-opened';
export type ControllerPhase = 'idle' | 'deciding' | 'waiting' | 'opening' | 'done';

// What the check tells the gate that holds back start-up notices about missing folders.
export interface NoticeGate {
  decide: (dialogLibraries: readonly number[] | null) => void;
  opened: () => void;
  release: () => void;
}

export interface StartupCheckDeps {
  startupRootsReport: () => Promise<StartupReport | null>;
  startupMissingLibraries: () => Promise<number[] | null>;
  startupWatchedLibraries: () => Promise<number[]>;
  libraryCount: () => Promise<number>;
  portableInfo: () => Promise<{ isPortable?: boolean } | null>;
  listen: (event: string, cb: () => void) => () => void;
  whenNoModal: () => Promise<void>;
  openStartup: (report: StartupReport) => Promise<void>;
  openFromMenu: () => Promise<void>;
  gate: NoticeGate;
  log: (text: string) => void;
}

type Decision =
  | { kind: 'wait' }
  | { kind: 'nothing' }
  | { kind: 'startup'; report: StartupReport; libraries: number[] }
  | { kind: 'menu'; libraries: number[] };

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

const failedIds = (report: StartupReport): number[] =>
  Array.isArray(report.failed) ? report.failed.map((f: { libraryId?: unknown }) => Number(f?.libraryId)).filter(Number.isFinite) : [];

// A portable report that is not there yet waits like a check still running: the
// matching may still be walking the disk when the window comes up.
async function decide(d: StartupCheckDeps, portable: boolean): Promise<Decision> {
  try {
    if (portable) {
      const report = await d.startupRootsReport();
      if (!report) return { kind: 'wait' };
      const failed = failedIds(report);
      return (report.warnings?.length ?? 0) > 0 || failed.length > 0 ? { kind: 'startup', report, libraries: failed } : { kind: 'nothing' };
    }
    const missing = await d.startupMissingLibraries();
    if (missing === null || missing === undefined) return { kind: 'wait' };
    return missing.length ? { kind: 'menu', libraries: missing } : { kind: 'nothing' };
  } catch (e) {
    d.log(`起動時のルート確認の結果を読めませんでした: ${errText(e)}`);
    return { kind: 'nothing' };
  }
}

// Polls (and follows the native "checked" event) until the start-up check has an
// answer or the time allowed for it runs out; opens the dialog once no other
// modal dialog is in the way. A user who opens the dialog first ends the check.
export class StartupLocationsController {
  private phaseNow: ControllerPhase = 'idle';
  // The next dialog-opened is the one this check asked for.
  private expected = false;
  private reportedOpen = false;
  private settle: ((r: Decision | null | 'stopped') => void) | null = null;

  constructor(private readonly d: StartupCheckDeps) {}

  get phase(): ControllerPhase {
    return this.phaseNow;
  }

  // The locations dialog has opened, by this check or by the user.
  dialogOpened(): void {
    if (this.expected) {
      this.reportedOpen = true;
      this.d.gate.opened();
      return;
    }
    if (this.phaseNow !== 'deciding' && this.phaseNow !== 'waiting') return;
    this.phaseNow = 'done';
    this.settle?.('stopped');
    this.d.gate.release();
  }

  async run(): Promise<StartupOutcome> {
    if (this.phaseNow !== 'idle') return 'nothing';
    this.phaseNow = 'deciding';
    const d = this.d;
    let count = 100;
    try {
      count = await d.libraryCount();
    } catch (e) {
      d.log(`list_libraries: ${errText(e)}`);
    }
    let portable = false;
    try {
      portable = (await d.portableInfo())?.isPortable === true;
    } catch (e) {
      d.log(`get_portable_info: ${errText(e)}`);
    }
    const decision = this.phaseNow === 'deciding' ? await this.awaitDecision(count, portable) : 'stopped';
    if (decision === 'stopped') return 'user-opened';
    if (!decision || decision.kind === 'nothing' || decision.kind === 'wait') {
      this.phaseNow = 'done';
      d.gate.decide(null);
      return decision ? 'nothing' : 'timed-out';
    }
    d.gate.decide(await this.watchedAmong(decision.libraries));
    this.phaseNow = 'waiting';
    await d.whenNoModal();
    if (this.phaseNow !== 'waiting') return 'user-opened';
    this.phaseNow = 'opening';
    this.expected = true;
    try {
      if (decision.kind === 'startup') await d.openStartup(decision.report);
      else await d.openFromMenu();
    } catch (e) {
      d.log(`ライブラリの場所の確認を開けませんでした: ${errText(e)}`);
    }
    this.expected = false;
    this.phaseNow = 'done';
    if (!this.reportedOpen) {
      d.log('ライブラリの場所の確認が開いたという知らせが届かないため、起動時の通知を保留しません');
      d.gate.release();
    }
    return decision.kind === 'startup' ? 'opened-startup' : 'opened-menu';
  }

  // Only libraries watched at start raise a missing-folder notice worth holding back.
  private async watchedAmong(libraries: readonly number[]): Promise<number[]> {
    try {
      const watched = new Set(await this.d.startupWatchedLibraries());
      return libraries.filter((id) => watched.has(id));
    } catch (e) {
      this.d.log(`get_startup_watched_libraries: ${errText(e)}`);
      return [];
    }
  }

  private awaitDecision(count: number, portable: boolean): Promise<Decision | null | 'stopped'> {
    const d = this.d;
    return new Promise((resolve) => {
      let running = false;
      let again = false;
      const finish = (r: Decision | null | 'stopped') => {
        if (!this.settle) return;
        this.settle = null;
        clearInterval(poll);
        clearTimeout(deadline);
        unlisten();
        resolve(r);
      };
      this.settle = finish;
      // One decision at a time; a poll that arrives meanwhile runs right after it.
      const attempt = async () => {
        if (this.phaseNow !== 'deciding') return;
        if (running) {
          again = true;
          return;
        }
        running = true;
        const r = await decide(d, portable);
        running = false;
        if (this.phaseNow !== 'deciding') return;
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
  }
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
