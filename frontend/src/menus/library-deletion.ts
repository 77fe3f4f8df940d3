// Deleting a library that may be scanning: the native side refuses while a
// scan or export runs, so the scan is cancelled and the deletion retried
// until it goes through or the library has stayed busy for too long.
import { errorText } from '../bridge/bridge';
import { cancelScan, deleteLibrary } from '../bridge/library-commands';

export type DeleteOutcome = { kind: 'deleted' } | { kind: 'busy' } | { kind: 'failed'; error: string };

// The native refusal while the library is busy ("wait for it to finish").
const BUSY_MARK = '完了を待ってください';
// The native answer, every face's, for a library that no longer exists.
const GONE = /^no library has the id \d+: it no longer exists, or never did$/;
const RETRY_MS = 500;
const GIVE_UP_MS = 10000;

export interface DeletionClock {
  sleep(ms: number): Promise<void>;
  now(): number;
}

const realClock: DeletionClock = { sleep: (ms) => new Promise((r) => setTimeout(r, ms)), now: () => Date.now() };

export async function deleteLibraryWithScanCancel(libraryId: number, clock: DeletionClock = realClock): Promise<DeleteOutcome> {
  const attempt = async (): Promise<DeleteOutcome | 'wait'> => {
    try {
      await deleteLibrary(libraryId);
      return { kind: 'deleted' };
    } catch (e) {
      const text = errorText(e);
      if (text.includes(BUSY_MARK)) return 'wait';
      // Gone already (a cancelled first scan, or another face, removed it): that is what was wanted.
      if (GONE.test(text)) return { kind: 'deleted' };
      return { kind: 'failed', error: text };
    }
  };
  const first = await attempt();
  if (first !== 'wait') return first;
  await cancelScan(libraryId).catch(() => {});
  const until = clock.now() + GIVE_UP_MS;
  while (clock.now() < until) {
    await clock.sleep(RETRY_MS);
    const next = await attempt();
    if (next !== 'wait') return next;
  }
  return { kind: 'busy' };
}
