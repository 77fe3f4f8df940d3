// The check marks: the set every list draws, and the one road by which the
// window writes the stored list (C, Enter, the row menu, the Checked tab's
// clear button) or reads it again (start-up, a change made elsewhere).
//
// The program runs each write as a task of its own, so two writes sent at once
// may land in either order: the writes go one at a time, in the order the user
// made them, and a read waits behind them. The set shown is the last one read
// with the writes still waiting applied over it, so a click shows at once and
// is never undone by a read that started before it landed.
import { errorText } from '../bridge/bridge';
import { checkClear } from '../bridge/collection-commands';
import { checkAddMany, checkKeys, checkRemoveMany, type SoundKey } from '../bridge/commands';
import { logWarn } from '../core/log';

export interface CheckMarksHost {
  // The set shown changed.
  changed(): void;
  // The stored list was written or read again: the Checked tab reads its rows.
  listTouched(): void;
}

type CheckWrite = { kind: 'add' | 'remove'; keys: SoundKey[] } | { kind: 'clear' };

interface Queued {
  write: CheckWrite;
  done: (error: unknown) => void;
}

const keyText = (k: SoundKey) => `${k.libraryId}:${k.fileId}`;

function applied(write: CheckWrite, keys: ReadonlySet<string>): Set<string> {
  if (write.kind === 'clear') return new Set();
  const out = new Set(keys);
  for (const k of write.keys) {
    if (write.kind === 'add') out.add(keyText(k));
    else out.delete(keyText(k));
  }
  return out;
}

const send = (w: CheckWrite) => (w.kind === 'clear' ? checkClear() : w.kind === 'add' ? checkAddMany(w.keys) : checkRemoveMany(w.keys));

export class CheckMarks {
  keys: ReadonlySet<string> = new Set();
  // The set as last read, with every write since that landed.
  private stored: ReadonlySet<string> = new Set();
  // The writes not yet answered, the first one in flight.
  private waiting: Queued[] = [];
  private readWanted = false;
  private touched = false;
  private pumping = false;
  private idle: Array<() => void> = [];

  constructor(private readonly host: CheckMarksHost) {}

  // Checks or unchecks the sounds; resolves once the stored list and the set
  // shown agree again (a failed write is logged, and the read corrects it).
  set(keys: SoundKey[], add: boolean): Promise<void> {
    if (keys.length === 0) return Promise.resolve();
    void this.enqueue({ kind: add ? 'add' : 'remove', keys }).catch((e) => logWarn(`check marks: ${errorText(e)}`));
    return this.settled();
  }

  // Unchecks everything; rejects with the program's error when the clear failed.
  clear(): Promise<void> {
    return this.enqueue({ kind: 'clear' });
  }

  // Reads the stored list again once the writes before it have landed; a
  // change made elsewhere has the Checked tab read again too.
  reload(changedElsewhere = false): Promise<void> {
    this.readWanted = true;
    if (changedElsewhere) this.touched = true;
    return this.settled();
  }

  // Resolves once nothing is waiting to be written or read.
  settled(): Promise<void> {
    const quiet = new Promise<void>((resolve) => this.idle.push(resolve));
    if (!this.pumping) {
      this.pumping = true;
      void this.pump();
    }
    return quiet;
  }

  private enqueue(write: CheckWrite): Promise<void> {
    const written = new Promise<void>((resolve, reject) => {
      this.waiting.push({ write, done: (e) => (e === undefined ? resolve() : reject(e)) });
    });
    this.show();
    void this.settled();
    return written;
  }

  private show(): void {
    this.keys = this.waiting.reduce<ReadonlySet<string>>((keys, q) => applied(q.write, keys), this.stored);
    this.host.changed();
  }

  private async pump(): Promise<void> {
    try {
      for (;;) {
        const next = this.waiting[0];
        if (next) {
          let error: unknown;
          try {
            await send(next.write);
            this.stored = applied(next.write, this.stored);
          } catch (e) {
            error = e ?? 'failed';
          }
          this.waiting.shift();
          this.readWanted = true;
          this.touched = true;
          next.done(error);
          continue;
        }
        if (!this.readWanted) break;
        this.readWanted = false;
        try {
          this.stored = new Set(((await checkKeys()) ?? []).map(keyText));
        } catch (e) {
          logWarn(`check_keys: ${errorText(e)}`);
        }
        // A write asked for while the read ran goes next, and is read after.
        if (this.waiting.length > 0) continue;
        this.show();
        if (this.touched) {
          this.touched = false;
          this.host.listTouched();
        }
      }
    } finally {
      // Decided in the same turn as the last look at the queue, so a write
      // asked for from here on starts a run of its own.
      this.pumping = false;
      const idle = this.idle;
      this.idle = [];
      for (const resolve of idle) resolve();
    }
  }
}
