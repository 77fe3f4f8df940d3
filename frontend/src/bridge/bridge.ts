// The one way the front-end reaches native code: `invoke` calls a command by
// name with one argument object, `listen` subscribes to an application event,
// and progress channels deliver a long command's messages in order.
import { absentTransport, nativeTransport, type EventHandler, type Transport } from './transport';

let transport: Transport =
  typeof window !== 'undefined' && window.__orvane ? nativeTransport(window.__orvane) : absentTransport;

// Tests put a fake native side behind invoke and listen with it.
export function useTransportForTests(t: Transport): void {
  transport = t;
}

// Rejections carry the command's error value; the views show it as text.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return JSON.stringify(e);
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const wire: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) wire[k] = v instanceof ProgressChannel ? v.id : v;
  return transport.invoke(name, wire) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  return transport.listen(event, handler as EventHandler);
}

// The event the native side sends every progress record through.
export const PROGRESS_EVENT = 'orvane://progress';

let nextChannelId = 1;

interface ProgressEnvelope {
  channel: unknown;
  payload: unknown;
}

// A channel numbers nothing itself: records that carry `index` are delivered
// strictly in index order (an early one waits for its predecessors); a record
// with `end` true closes the channel. Records without an index arrive as sent.
export class ProgressChannel<M = unknown> {
  readonly id = nextChannelId++;
  private next = 0;
  private early = new Map<number, { message: M; end: boolean }>();
  private stop: (() => void) | null;

  constructor(private readonly onMessage: ((m: M) => void) | undefined) {
    this.stop = listen<ProgressEnvelope>(PROGRESS_EVENT, (env) => {
      if (!env || env.channel !== this.id) return;
      this.receive(env.payload);
    });
  }

  private receive(raw: unknown): void {
    const rec = raw as { index?: unknown; message?: unknown; end?: unknown };
    if (rec && typeof rec === 'object' && typeof rec.index === 'number') {
      this.early.set(rec.index, { message: ('message' in rec ? rec.message : rec) as M, end: rec.end === true });
      for (let e = this.early.get(this.next); e; e = this.early.get(this.next)) {
        this.early.delete(this.next);
        this.next++;
        this.onMessage?.(e.message);
        if (e.end) {
          this.close();
          return;
        }
      }
      return;
    }
    this.onMessage?.(raw as M);
  }

  close(): void {
    this.stop?.();
    this.stop = null;
  }
}
