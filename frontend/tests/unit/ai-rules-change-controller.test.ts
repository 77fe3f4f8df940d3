import { describe, expect, test } from 'vitest';
import { AiRulesChangeController, type AiRulesChange } from '../../src/shell/ai-rules-change-controller';

// The controller on a host that counts its updates; `answers` gives each
// read of the waiting change its reply in turn, events are sent by name.
function harness(answers: Array<() => Promise<unknown>>, resolveReply: () => Promise<unknown> = () => Promise.resolve(null)) {
  const listeners = new Map<string, (p: unknown) => void>();
  const sent: Array<[string, unknown]> = [];
  let announced = 0;
  const host = { addController() {}, removeController() {}, requestUpdate() {}, updateComplete: Promise.resolve(true) };
  const controller = new AiRulesChangeController(host, {
    read: () => {
      sent.push(['read', undefined]);
      return (answers.shift()?.() ?? Promise.resolve(null)) as Promise<AiRulesChange | null>;
    },
    resolve: (revert: boolean) => {
      sent.push(['resolve', { revert }]);
      return resolveReply() as Promise<void>;
    },
    listen: <T>(event: string, cb: (p: T) => void) => {
      listeners.set(event, cb as (p: unknown) => void);
      return () => listeners.delete(event);
    },
    announce: () => void announced++,
  });
  controller.hostConnected();
  const send = (event: string, payload: unknown) => listeners.get(event)?.(payload);
  return { controller, send, sent, listeners, announced: () => announced };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('an assistant’s rules edit as the window shows it', () => {
  test('a change waiting from before is shown at start-up without an announcement', async () => {
    const h = harness([() => Promise.resolve({ previous: 'mine', current: 'theirs' })]);
    await settle();
    expect(h.controller.change).toEqual({ previous: 'mine', current: 'theirs' });
    expect(h.announced()).toBe(0);
  });

  test('the event reads the change again and announces it; a failed or empty read shows nothing', async () => {
    const h = harness([() => Promise.resolve(null), () => Promise.resolve({ previous: null, current: 'new' }), () => Promise.reject(new Error('io'))]);
    await settle();
    expect(h.controller.change).toBeNull();
    h.send('ai-rules-changed', { by: 'assistant' });
    await settle();
    expect(h.controller.change).toEqual({ previous: null, current: 'new' });
    expect(h.announced()).toBe(1);
    h.send('ai-rules-changed', { by: 'assistant' });
    await settle();
    expect(h.controller.change).toBeNull();
  });

  test('keeping or reverting sends the choice and clears the notice; a read answering late does not bring it back', async () => {
    let late!: (v: unknown) => void;
    const h = harness([() => Promise.resolve({ previous: 'a', current: 'b' }), () => new Promise((r) => (late = r))]);
    await settle();
    h.send('ai-rules-changed', {});
    await h.controller.resolve(true);
    late({ previous: 'a', current: 'b' });
    await settle();
    expect(h.controller.change).toBeNull();
    expect(h.sent.filter(([n]) => n === 'resolve')).toEqual([['resolve', { revert: true }]]);
  });

  test('a refused choice leaves the notice and reaches the caller', async () => {
    const h = harness([() => Promise.resolve({ previous: 'a', current: 'b' })], () => Promise.reject(new Error('disk full')));
    await settle();
    await expect(h.controller.resolve(false)).rejects.toThrow('disk full');
    expect(h.controller.change).toEqual({ previous: 'a', current: 'b' });
    h.controller.hostDisconnected();
    expect(h.listeners.size).toBe(0);
  });
});
