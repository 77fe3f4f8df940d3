import { describe, expect, test } from 'vitest';
import { followAiSwitches, type AiSwitches } from '../../src/shell/ai-switches';

// Replies are promises the test settles; events are sent by name.
function harness(replies: Record<string, Promise<unknown>>) {
  const listeners = new Map<string, (p: unknown) => void>();
  const notices: string[] = [];
  const state: AiSwitches = { aiIntegrationEnabled: false, opIndexEnabled: false, collectionOpsEnabled: false };
  let changes = 0;
  let reads = 0;
  // A command the test gives no reply fails as one missing from the build.
  const reply = <T>(name: string) => (replies[name] ?? Promise.reject(new Error(`command \`${name}\` is not available`))) as Promise<T>;
  const stop = followAiSwitches(state, () => changes++, {
    readAiIntegration: () => reply('get_ai_integration_state'),
    readOpIndex: () => {
      reads++;
      return reply('get_op_index_snapshot');
    },
    listen: <T>(event: string, cb: (p: T) => void) => {
      listeners.set(event, cb as (p: unknown) => void);
      return () => listeners.delete(event);
    },
    portableAiDisabled: () => void notices.push('disabled'),
    portableAiDisableFailed: () => void notices.push('disable-failed'),
  });
  const send = (event: string, payload: unknown) => listeners.get(event)!(payload);
  return { state, notices, send, stop, listeners, changes: () => changes, reads: () => reads };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('AI switches', () => {
  test('start-up reads set the switches; failed reads leave them off', async () => {
    const on = harness({
      get_ai_integration_state: Promise.resolve({ enabled: true }),
      get_op_index_snapshot: Promise.resolve({ generation: 1, toggleEnabled: true, collectionOpsEnabled: true }),
    });
    const off = harness({});
    await settle();
    expect(on.state).toMatchObject({ aiIntegrationEnabled: true, opIndexEnabled: true, collectionOpsEnabled: true });
    expect(on.changes()).toBeGreaterThan(0);
    expect(off.state).toEqual({ aiIntegrationEnabled: false, opIndexEnabled: false, collectionOpsEnabled: false });
  });

  test('a start-up snapshot answering after a newer event does not undo it', async () => {
    let answer!: (v: unknown) => void;
    const h = harness({ get_op_index_snapshot: new Promise((r) => (answer = r)) });
    h.send('op-index-changed', { generation: 3, toggleEnabled: true, collectionOpsEnabled: false });
    answer({ generation: 2, toggleEnabled: false, collectionOpsEnabled: true });
    await settle();
    expect(h.state.opIndexEnabled).toBe(true);
    expect(h.state.collectionOpsEnabled).toBe(false);
  });

  test.each([
    ['kept by the native side', true, { library: [['lib:1', '1'], ['dir:1:a/b', '1-01'], ['of:2', '2']], tag: [['tag:7', '1']], collection: [['list:3', '4']] }],
    ['not kept (switched off)', false, { library: [], tag: [], collection: [] }],
  ])('operation numbers %s become the trees\' label maps', async (_, enabled, expected) => {
    const h = harness({});
    h.send('op-index-changed', {
      generation: 1, toggleEnabled: enabled, collectionOpsEnabled: false, enabled,
      library: [{ id: 'lib:1', label: '1' }, { id: 'dir:1:a/b', label: '1-01' }, { id: 'of:2', label: 2 }, { label: '9' }],
      tag: [{ id: 'tag:7', label: '1' }],
      collection: [{ id: 'list:3', label: '4' }],
    });
    const l = h.state.opLabels!;
    expect({ library: [...l.library], tag: [...l.tag], collection: [...l.collection] }).toEqual(expected);
  });

  // A change of one node at 100,000 collections is told as that node, not as every badge again.
  test('a patch changes only the badges it names, on the generation it follows', async () => {
    const whole = { generation: 1, toggleEnabled: true, collectionOpsEnabled: false, enabled: true,
      library: [{ id: 'lib:1', label: '1' }], tag: [], collection: [{ id: 'list:3', label: '4' }, { id: 'list:5', label: '6' }] };
    const h = harness({});
    h.send('op-index-changed', whole);
    const library = h.state.opLabels!.library;
    h.send('op-index-changed', { generation: 2, since: 1, toggleEnabled: true, collectionOpsEnabled: true, enabled: true,
      changes: { collection: { set: [{ id: 'list:7', label: '8' }], gone: ['list:3'] } } });
    const l = h.state.opLabels!;
    expect([...l.collection]).toEqual([['list:5', '6'], ['list:7', '8']]);
    expect(l.library).toBe(library);
    expect(h.state.collectionOpsEnabled).toBe(true);

    // One that does not follow on (a patch missed) reads the numbers whole.
    const g = harness({ get_op_index_snapshot: Promise.resolve({ ...whole, generation: 5 }) });
    await settle();
    g.send('op-index-changed', { generation: 7, since: 6, enabled: true, changes: { collection: { set: [], gone: ['list:5'] } } });
    await settle();
    expect(g.reads()).toBe(2);
    expect([...g.state.opLabels!.collection]).toEqual([['list:3', '4'], ['list:5', '6']]);
  });

  // At 100,000 collections a whole read keeps the page busy for seconds: the changes told meanwhile
  // wait for it and are applied after it, not each answered with another whole read.
  test.each([
    ['the start-up read older than the patches', 1, ['list:9', 'list:10', 'list:11']],
    ['the start-up read newer than the first two', 3, ['list:11']],
  ])('patches told while the numbers are read whole wait for the read: %s', async (_, readGeneration, added) => {
    let answer: (s: unknown) => void = () => {};
    const h = harness({ get_op_index_snapshot: new Promise((r) => { answer = r; }) });
    const patch = (g: number, id: string) => ({ generation: g, since: g - 1, toggleEnabled: true, collectionOpsEnabled: false, enabled: true,
      changes: { collection: { set: [{ id, label: String(g) }], gone: [] } } });
    h.send('op-index-changed', patch(2, 'list:9'));
    h.send('op-index-changed', patch(3, 'list:10'));
    h.send('op-index-changed', patch(4, 'list:11'));
    answer({ generation: readGeneration, toggleEnabled: true, collectionOpsEnabled: false, enabled: true,
      library: [], tag: [], collection: [{ id: 'list:1', label: '1' }] });
    await settle();
    expect(h.reads()).toBe(1);
    expect([...h.state.opLabels!.collection].map(([id]) => id)).toEqual(['list:1', ...added]);
    // Then a change follows on from the last patch and is applied at once.
    h.send('op-index-changed', patch(5, 'list:12'));
    expect(h.reads()).toBe(1);
    expect(h.state.opLabels!.collection.get('list:12')).toBe('5');
  });

  test.each([
    ['turned off', { disabled: true, failed: false }, false, ['disabled']],
    ['could not be turned off', { disabled: false, failed: true }, true, ['disable-failed']],
    ['nothing to say', {}, true, []],
  ])('a portable copy on another computer: %s', async (_, payload, enabledAfter, notices) => {
    const h = harness({ get_ai_integration_state: Promise.resolve({ enabled: true }) });
    await settle();
    h.send('portable-ai-adjusted', payload);
    expect(h.state.aiIntegrationEnabled).toBe(enabledAfter);
    expect(h.notices).toEqual(notices);
  });

  test('stopping unsubscribes both events', () => {
    const h = harness({});
    h.stop();
    expect(h.listeners.size).toBe(0);
  });
});
