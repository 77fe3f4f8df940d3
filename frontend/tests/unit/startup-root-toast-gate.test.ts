import { describe, expect, test } from 'vitest';
import { StartupRootToastGate, type RootToastPhase } from '../../src/shell/startup-root-toast-gate';

// n: a notice (library id, start-up or not, a label); the rest are the gate's transitions.
type Op = ['n', number, 'start' | 'live', string] | ['decide', number[] | null] | ['opened'] | ['release'];

function play(ops: readonly Op[]) {
  const shown: string[] = [];
  const logs: string[] = [];
  const gate = new StartupRootToastGate((t) => logs.push(t));
  const labels = new Map<object, string>();
  for (const op of ops) {
    if (op[0] === 'n') {
      const notice = { libraryId: op[1], atStartup: op[2] === 'start', show: () => shown.push(op[3]) };
      labels.set(notice, op[3]);
      gate.offer(notice);
    } else if (op[0] === 'decide') gate.decide(op[1]);
    else if (op[0] === 'opened') gate.opened();
    else gate.release();
  }
  return { shown, logs, phase: gate.phase, waiting: gate.waiting.map((n) => labels.get(n)) };
}

describe('start-up root toast gate', () => {
  test.each<[string, Op[], string[], RootToastPhase, string[]]>([
    ['undecided holds start-up notices and shows live ones', [['n', 1, 'start', 'a'], ['n', 2, 'live', 'b']], ['b'], 'undecided', ['a']],
    ['no dialog shows the held notices in order', [['n', 1, 'start', 'a'], ['n', 2, 'start', 'b'], ['decide', null]], ['a', 'b'], 'idle', []],
    ['idle shows everything at once', [['decide', null], ['n', 1, 'start', 'a']], ['a'], 'idle', []],
    ['awaiting keeps the dialog libraries and lets the others go',
      [['n', 1, 'start', 'a'], ['n', 2, 'start', 'b'], ['decide', [1]], ['n', 1, 'start', 'c'], ['n', 3, 'start', 'd']], ['b', 'd'], 'awaiting', ['a', 'c']],
    ['awaiting shows a live notice of a dialog library', [['decide', [1]], ['n', 1, 'live', 'a']], ['a'], 'awaiting', []],
    ['opened drops one held notice per dialog library',
      [['n', 1, 'start', 'a'], ['n', 2, 'start', 'b'], ['decide', [1, 2]], ['opened']], [], 'shown', []],
    ['a second notice of the same library is not dropped',
      [['n', 1, 'start', 'a'], ['n', 1, 'start', 'b'], ['decide', [1]], ['opened'], ['n', 1, 'start', 'c']], ['b', 'c'], 'shown', []],
    ['a notice arriving after the dialog opened is the one dropped', [['decide', [1]], ['opened'], ['n', 1, 'start', 'a'], ['n', 1, 'start', 'b']], ['b'], 'shown', []],
    ['shown lets other libraries through', [['decide', [1]], ['opened'], ['n', 5, 'start', 'a']], ['a'], 'shown', []],
    ['release from awaiting shows the held ones and forgets the targets',
      [['decide', [1]], ['n', 1, 'start', 'a'], ['release'], ['n', 1, 'start', 'b']], ['a', 'b'], 'idle', []],
    ['release from undecided shows the held ones', [['n', 1, 'start', 'a'], ['release']], ['a'], 'idle', []],
    ['release after the dialog opened changes nothing', [['decide', [1]], ['opened'], ['release'], ['n', 1, 'start', 'a']], [], 'shown', []],
    ['opened before a decision changes nothing', [['opened'], ['n', 1, 'start', 'a']], [], 'undecided', ['a']],
    ['only the first decision counts', [['decide', null], ['decide', [1]], ['n', 1, 'start', 'a']], ['a'], 'idle', []],
    ['a dialog for no watched library holds nothing', [['n', 1, 'start', 'a'], ['decide', []], ['opened']], ['a'], 'shown', []],
  ])('%s', (_, ops, shown, phase, waiting) => {
    const r = play(ops);
    expect(r.shown).toEqual(shown);
    expect(r.phase).toBe(phase);
    expect(r.waiting).toEqual(waiting);
  });

  test('each dropped notice is logged with its library', () => {
    const r = play([['n', 4, 'start', 'a'], ['decide', [4]], ['opened']]);
    expect(r.logs).toHaveLength(1);
    expect(r.logs[0]).toContain('4');
  });
});
