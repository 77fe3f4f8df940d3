import { describe, expect, test } from 'vitest';
import { AiIntegrationController } from '../../src/shell/ai-integration-controller';

// The controller on a host that counts its updates; replies are promises the
// test settles, events are sent by name.
function harness(state: Promise<unknown>) {
  const listeners = new Map<string, (p: unknown) => void>();
  let updates = 0;
  const host = { addController() {}, removeController() {}, requestUpdate: () => void updates++, updateComplete: Promise.resolve(true) };
  const controller = new AiIntegrationController(host, {
    readState: () => state as Promise<{ enabled?: boolean } | null>,
    listen: <T>(event: string, cb: (p: T) => void) => {
      listeners.set(event, cb as (p: unknown) => void);
      return () => listeners.delete(event);
    },
  });
  controller.hostConnected();
  const send = (event: string, payload: unknown) => listeners.get(event)?.(payload);
  return { controller, send, listeners, updates: () => updates };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('AI integration as the window shows it', () => {
  test('the start-up read turns it on; a failed read leaves it off', async () => {
    const on = harness(Promise.resolve({ enabled: true, connected: false }));
    const off = harness(Promise.reject(new Error('not in this build')));
    await settle();
    expect(on.controller.enabled).toBe(true);
    expect(on.updates()).toBe(1);
    expect(off.controller.enabled).toBe(false);
  });

  test('the switch wins over a start-up read that answers after it', async () => {
    let answer!: (v: unknown) => void;
    const h = harness(new Promise((r) => (answer = r)));
    h.controller.set(true);
    answer({ enabled: false });
    await settle();
    expect(h.controller.enabled).toBe(true);
  });

  test('a portable copy that switched the integration off takes it away; other notices change nothing', async () => {
    const h = harness(Promise.resolve({ enabled: true }));
    await settle();
    h.send('portable-ai-adjusted', { disabled: false, failed: true });
    expect(h.controller.enabled).toBe(true);
    h.send('portable-ai-adjusted', { disabled: true });
    expect(h.controller.enabled).toBe(false);
    h.controller.hostDisconnected();
    expect(h.listeners.size).toBe(0);
  });
});
