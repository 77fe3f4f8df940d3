// A scripted native side for tests and for developing views without the
// program: replies by command name, a record of every call, and events sent on
// demand. A command without a reply fails the way the program's dispatcher
// answers a command it does not have, and arguments the program refuses are
// refused here too.
import { refusedArguments } from './fake-arguments';
import { FakeScratchStore, type FakeScratchItem } from './fake-scratch';
import type { EventHandler, Transport } from './transport';

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

export class FakeBackend implements Transport {
  readonly calls: RecordedCall[] = [];
  private replies = new Map<string, Reply>();
  private failures = new Map<string, unknown>();
  private listeners = new Map<string, Set<EventHandler>>();

  // A value, or a function of the arguments (may return a promise).
  reply(name: string, value: Reply): this {
    this.failures.delete(name);
    this.replies.set(name, value);
    return this;
  }

  fail(name: string, error: unknown): this {
    this.replies.delete(name);
    this.failures.set(name, error);
    return this;
  }

  callsOf(name: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  // Progress records of a long command arrive as the program sends them: after
  // the command's own reply, each on a later turn. `channel` is the id the
  // command was given (for example `args.onProgress`).
  progressLater(channel: unknown, records: unknown[]): void {
    records.forEach((payload, i) => setTimeout(() => this.emit('orvane://progress', { channel, payload }), i + 1));
  }

  invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
    if (this.failures.has(name)) return Promise.reject(this.failures.get(name));
    const refused = refusedArguments(name, args);
    if (refused) return Promise.reject(refused);
    if (!this.replies.has(name)) return Promise.reject(`command \`${name}\` is not available in this build yet`);
    const r = this.replies.get(name);
    try {
      return Promise.resolve(typeof r === 'function' ? (r as (a: Record<string, unknown>) => unknown)(args) : r);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // The scratch commands answered from a small store holding `items`.
  scratch(items: FakeScratchItem[] = []): FakeScratchStore {
    return new FakeScratchStore(this, items);
  }

  listen(event: string, handler: EventHandler): () => void {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
    return () => this.listeners.get(event)?.delete(handler);
  }
}
