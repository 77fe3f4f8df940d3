import { describe, expect, test } from 'vitest';
import { AssistantDeletionController, readDeletion } from '../../src/shell/assistant-deletion-controller';

function harness() {
  const listeners = new Map<string, (p: unknown) => void>();
  const said: string[] = [];
  const host = { addController() {}, removeController() {}, requestUpdate() {}, updateComplete: Promise.resolve(true) };
  const controller = new AssistantDeletionController(host, {
    listen: <T>(event: string, cb: (p: T) => void) => {
      listeners.set(event, cb as (p: unknown) => void);
      return () => listeners.delete(event);
    },
    announce: (text) => void said.push(text),
  });
  controller.hostConnected();
  return { controller, said, listeners, send: (payload: unknown) => listeners.get('assistant-deleted')?.(payload) };
}

describe('what an assistant deleted, as the window tells it', () => {
  test('each deletion is announced with its name, whether undo still works and what a token proves', () => {
    const h = harness();
    h.send({ kind: 'tag', name: 'Rain', undoAvailable: true });
    h.send({ kind: 'collection_folder', name: 'Old', undoAvailable: false });
    expect(h.said).toHaveLength(2);
    expect(h.said[0]).toContain('Rain');
    expect(h.said[0]).toContain('元に戻す');
    expect(h.said[0]).toContain('同意ではありません');
    expect(h.said[1]).toContain('Old');
    expect(h.said[1]).toContain('もう元に戻せません');
  });

  test('payloads that are not a deletion are ignored, and nothing is heard after disconnect', () => {
    const cases: unknown[] = [null, 'tag', { kind: 'library', name: 'x' }, { kind: 'tag' }, { kind: 'tag', name: 3 }];
    for (const c of cases) expect(readDeletion(c)).toBeNull();
    const h = harness();
    for (const c of cases) h.send(c);
    expect(h.said).toEqual([]);
    h.controller.hostDisconnected();
    expect(h.listeners.has('assistant-deleted')).toBe(false);
  });
});
