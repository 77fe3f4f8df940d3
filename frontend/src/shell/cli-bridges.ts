// The two ways the command line reaches the window. Screen queries ask what
// the window shows or plays and wait for an answer; launch requests ask it to
// show a file or sounds similar to it. The native side holds both until the
// page says it listens, so the page subscribes first and only then says so.
import { errorText, listen } from '../bridge/bridge';
import { cliScreenAnswer, cliScreenReady, scratchCliReady } from '../bridge/command-line-commands';

export const CLI_SCREEN_READY_RETRY_MS = [250, 1000, 4000] as const;

export interface ScreenQuery {
  id: number;
  kind: string;
  // How long the command line waits for the answer.
  answerWithinMs?: number;
}

export interface ScreenQueryOptions {
  onRejected: (e: unknown) => void;
  onReadyFailed?: (e: unknown) => void;
  sleep?: (ms: number) => Promise<void>;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : errorText(e));
const defaultSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function onCliScreenQuery(answer: (q: ScreenQuery) => unknown, options: ScreenQueryOptions): () => void {
  let ended = false;
  const stop = listen<ScreenQuery>('cli-screen-query', (q) => {
    const id = q?.id;
    const reply = (value: unknown, error: string | null) =>
      cliScreenAnswer(id, value, error).catch(options.onRejected);
    let result: unknown;
    try {
      result = answer(q);
    } catch (e) {
      options.onRejected(e);
      void reply(null, messageOf(e));
      return;
    }
    Promise.resolve(result).then(
      (value) => reply(value, null),
      (e) => {
        options.onRejected(e);
        void reply(null, messageOf(e));
      },
    );
  });
  const sleep = options.sleep ?? defaultSleep;
  void (async () => {
    let last: unknown;
    for (let attempt = 0; attempt <= CLI_SCREEN_READY_RETRY_MS.length; attempt++) {
      if (attempt > 0) await sleep(CLI_SCREEN_READY_RETRY_MS[attempt - 1]!);
      if (ended) return;
      try {
        await cliScreenReady();
        return;
      } catch (e) {
        last = e;
      }
    }
    if (!ended) (options.onReadyFailed ?? options.onRejected)(last);
  })();
  return () => {
    ended = true;
    stop();
  };
}

export interface LaunchRequest {
  path: string;
  action: 'show-in-library' | 'find-similar' | string;
  range?: { startMs: number; endMs?: number | null } | null;
  deleteSource?: boolean;
  deleteSourceDir?: boolean;
  noFocus?: boolean;
}

export interface ScratchCliHandlers {
  request: (r: LaunchRequest) => void | Promise<void>;
  rejected: (p: { reason: string }) => void;
}

export function onScratchCli(handlers: ScratchCliHandlers, options: { onRejected: (e: unknown) => void }): () => void {
  const stops = [
    listen<LaunchRequest>('scratch-cli-request', (payload) => {
      queueMicrotask(() => {
        try {
          Promise.resolve(handlers.request(payload)).catch(options.onRejected);
        } catch (e) {
          options.onRejected(e);
        }
      });
    }),
    listen<{ reason: string }>('scratch-cli-rejected', (payload) => {
      try {
        handlers.rejected(payload);
      } catch (e) {
        options.onRejected(e);
      }
    }),
  ];
  scratchCliReady().catch(options.onRejected);
  return () => stops.forEach((s) => s());
}
