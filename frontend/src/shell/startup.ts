// The start-up hand-over: the splash closes only once the search index is
// ready, and never before the page has been up for a minimum time. A failing
// readiness query is retried, then shown as an error; it never counts as ready.
export const SPLASH_MIN_MS = 2000;
export const READY_RETRIES = 5;
export const READY_RETRY_MS = 500;

export type ReadyOutcome = { ready: true } | { ready: false; error: string };

export interface ReadyDeps {
  isReady: () => Promise<boolean>;
  onReadyEvent: (cb: () => void) => () => void;
  sleep: (ms: number) => Promise<void>;
  errorText: (e: unknown) => string;
}

export async function waitForIndexReady(deps: ReadyDeps): Promise<ReadyOutcome> {
  let signalled!: () => void;
  const event = new Promise<void>((resolve) => (signalled = resolve));
  const stop = deps.onReadyEvent(() => signalled());
  try {
    let lastError = '';
    for (let attempt = 0; attempt <= READY_RETRIES; attempt++) {
      try {
        if (await deps.isReady()) return { ready: true };
        // Not ready yet: the native side announces readiness with an event.
        await event;
        return { ready: true };
      } catch (e) {
        lastError = deps.errorText(e);
        if (attempt < READY_RETRIES) {
          const woke = await Promise.race([event.then(() => true), deps.sleep(READY_RETRY_MS).then(() => false)]);
          if (woke) return { ready: true };
        }
      }
    }
    return { ready: false, error: lastError };
  } finally {
    stop();
  }
}
