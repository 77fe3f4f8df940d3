// The window's own files drag reported by the native side: screen positions
// turned into page points, and the time windows that keep one drop from
// landing twice.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { beginDrag, dragKind, dragItems, endDrag, setDragItems } from '../../src/controls/drag-payload';
import { attachNativeDragHooks, OwnDropWindows, screenToPage, type DraggedRows } from '../../src/drops/native-drag-hooks';

describe('screen positions to page points', () => {
  test.each([
    ['ratio 1 at the screen origin', 300, 200, { devicePixelRatio: 1, screenX: 0, screenY: 0 }, { x: 300, y: 200 }],
    ['ratio 1, window moved', 300, 200, { devicePixelRatio: 1, screenX: 100, screenY: 50 }, { x: 200, y: 150 }],
    ['ratio 2: physical pixels halved before the shift', 600, 400, { devicePixelRatio: 2, screenX: 100, screenY: 50 }, { x: 200, y: 150 }],
    ['ratio 1.5', 450, 300, { devicePixelRatio: 1.5, screenX: 0, screenY: 20 }, { x: 300, y: 180 }],
    ['left of the window gives a negative point', 50, 50, { devicePixelRatio: 1, screenX: 100, screenY: 0 }, { x: -50, y: 50 }],
    ['a ratio of 0 counts as 1', 300, 200, { devicePixelRatio: 0, screenX: 0, screenY: 0 }, { x: 300, y: 200 }],
  ])('%s', (_, x, y, view, expected) => {
    expect(screenToPage(x, y, view)).toEqual(expected);
  });
});

const rows: DraggedRows = { items: [{ libraryId: 1, fileId: 2, ordinal: 0 }], source: '5' };

describe('own drop windows', () => {
  // Each case: what happened at which time, then what a webview drop at `at` is.
  test.each([
    ['nothing happened', [], 10_000, { suppressed: false, late: null }],
    ['just after a drop on the window', [['self', 1000]], 1001, { suppressed: true, late: null }],
    ['still inside the window', [['self', 1000]], 2499, { suppressed: true, late: null }],
    ['the window is over', [['self', 1000]], 2500, { suppressed: false, late: null }],
    ['right after the end, with rows', [['end', 1000]], 1200, { suppressed: false, late: rows }],
    ['at the edge of the late window', [['end', 1000]], 2500, { suppressed: false, late: rows }],
    ['too late after the end', [['end', 1000]], 2501, { suppressed: false, late: null }],
    ['an end without rows leaves nothing', [['end-empty', 1000]], 1200, { suppressed: false, late: null }],
    ['a newer empty end forgets older rows', [['end', 1000], ['end-empty', 1100]], 1200, { suppressed: false, late: null }],
    ['a new drag forgets the last drop', [['self', 1000], ['end', 1010], ['start', 1200]], 1300, { suppressed: false, late: null }],
  ] as const)('%s', (_, events, at, expected) => {
    const w = new OwnDropWindows();
    for (const [what, when] of events) {
      if (what === 'start') w.dragStarted();
      else if (what === 'self') w.droppedSelf(when);
      else w.dragEnded(when, what === 'end' ? rows : { items: [], source: null });
    }
    expect({ suppressed: w.suppresses(at), late: w.takeLate(at) }).toEqual(expected);
  });

  test('late rows are given once', () => {
    const w = new OwnDropWindows();
    w.dragEnded(0, rows);
    expect(w.takeLate(10)).toEqual(rows);
    expect(w.takeLate(20)).toBeNull();
  });
});

describe('the window functions', () => {
  let now = 0;
  const targets = { over: vi.fn(), drop: vi.fn(), clear: vi.fn() };
  const transport = { setExternalDrive: vi.fn(), setExternalPosition: vi.fn() };
  const win: Partial<Window> & Record<string, unknown> = { devicePixelRatio: 2, screenX: 10, screenY: 20 };

  beforeEach(() => {
    now = 0;
    vi.stubGlobal('window', win);
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    for (const f of [...Object.values(targets), ...Object.values(transport)]) f.mockClear();
    beginDrag('files', 'list');
    setDragItems(rows.items, rows.source);
  });
  afterEach(() => {
    endDrag();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  test('a drop on the window routes the rows once, the webview copy of it is swallowed', () => {
    const hooks = attachNativeDragHooks(targets, () => transport);
    win.__orvaneDragOver!(220, 240);
    expect(targets.over).toHaveBeenCalledWith(100, 100);
    now = 100;
    win.__orvaneDragDropSelf!(220, 240);
    expect(targets.drop).toHaveBeenCalledWith(100, 100, rows);
    // The payload is emptied, so a webview drop that still sees the drag adds nothing.
    expect(dragItems()).toEqual([]);
    win.__orvaneDragEnd!();
    expect([dragKind(), targets.clear.mock.calls.length]).toEqual([null, 1]);
    now = 1500;
    expect(hooks.ownDrop(100, 100, false)).toBe(true);
    expect(targets.drop).toHaveBeenCalledTimes(1);
    now = 1700;
    // After the window outside files are outside files again.
    expect(hooks.ownDrop(100, 100, false)).toBe(false);
    hooks.detach();
    expect(win.__orvaneDragOver).toBeUndefined();
  });

  test('a drop the native side did not see on the window is taken late as the rows', () => {
    const hooks = attachNativeDragHooks(targets, () => transport);
    win.__orvaneDragEnd!();
    now = 300;
    expect(hooks.ownDrop(40, 50, true)).toBe(false);
    expect(hooks.ownDrop(40, 50, false)).toBe(true);
    expect(targets.drop).toHaveBeenCalledWith(40, 50, rows);
    hooks.detach();
  });

  test('without rows in the payload the pointer marks nothing', () => {
    endDrag();
    const hooks = attachNativeDragHooks(targets, () => transport);
    win.__orvaneDragOver!(220, 240);
    win.__orvaneDragDropSelf!(220, 240);
    expect([targets.over, targets.drop].map((f) => f.mock.calls.length)).toEqual([0, 0]);
    hooks.detach();
  });

  test('the playback drives the transport until the drag ends', () => {
    const hooks = attachNativeDragHooks(targets, () => transport);
    win.__orvaneDragPlayback!(1.5, true);
    win.__orvaneDragPlayback!(1.6, true);
    expect(transport.setExternalDrive.mock.calls).toEqual([[true]]);
    expect(transport.setExternalPosition.mock.calls).toEqual([[1.5, true], [1.6, true]]);
    win.__orvaneDragEnd!();
    win.__orvaneDragEnd!();
    expect(transport.setExternalDrive.mock.calls).toEqual([[true], [false]]);
    hooks.detach();
  });
});
