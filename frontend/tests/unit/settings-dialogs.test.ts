import { describe, expect, it } from 'vitest';
import {
  intervalMsFromField, mascotSource, reconcileMinutesFromField, settingsPlacement, settingsTabs,
} from '../../src/dialogs/settings-model';
import { applyResults, mergeWidths, rowsFromTargets, widthsFromPrefs } from '../../src/dialogs/ucs-autotag-model';

describe('settings number fields', () => {
  it.each([
    ['7.3', 5000], ['', 0], ['abc', 0], ['-1', 0], ['0.25', 250], ['1.05', 1050], ['5', 5000],
  ])('continuous interval %j seconds -> %d ms', (text, ms) => {
    expect(intervalMsFromField(text)).toBe(ms);
  });

  it.each([
    ['0', 1], ['x', 15], ['', 15], ['181', 180], ['12.6', 13], ['-4', 1], ['60', 60],
  ])('reconcile minutes %j -> %d', (text, minutes) => {
    expect(reconcileMinutesFromField(text)).toBe(minutes);
  });
});

describe('settings placement and contents', () => {
  it('hangs 4 px under the button, right-aligned with it, never closer than 8 px to the edge', () => {
    const p = settingsPlacement({ bottom: 35.6, right: 1180 }, { width: 1200, height: 800 }, 100);
    expect(p).toEqual({ top: 40, right: 20, maxHeight: 752, minWidth: 490, maxWidth: 650 });
    expect(settingsPlacement({ bottom: 30, right: 1199 }, { width: 1200, height: 800 }, 100).right).toBe(8);
  });

  it('without an anchor sits in the corner; a short window keeps 160 px; a narrow one caps the width', () => {
    const p = settingsPlacement(null, { width: 500, height: 100 }, 150);
    expect(p.top).toBe(8);
    expect(p.right).toBe(8);
    expect(p.maxHeight).toBe(160);
    expect(p.maxWidth).toBe(484);
    expect(p.minWidth).toBe(590);
  });

  it('the DAW tab exists only with its feature; the mascot follows the installation', () => {
    expect(settingsTabs(true)).toEqual(['appearance', 'controls', 'system', 'daw', 'ai', 'about']);
    expect(settingsTabs(false)).not.toContain('daw');
    expect(mascotSource('')).toBe('/resources/orvane-chan.png');
    expect(mascotSource('c')).toBe('/resources/orvane-chan_c.png');
  });
});

describe('UCS auto-tag rows', () => {
  const targets = [
    { libraryId: 1, name: 'Foley', targetCount: 10, totalCount: 12 },
    { libraryId: 2, name: 'Ambience', targetCount: 0, totalCount: 40 },
    { libraryId: 3, name: 'Weapons', targetCount: 5, totalCount: 5 },
  ];

  it('a library without UCS metadata starts unchecked', () => {
    expect(rowsFromTargets(targets).map((r) => r.checked)).toEqual([true, false, true]);
  });

  it('the reply marks each library done or failed and sums only the successes', () => {
    const s = applyResults(rowsFromTargets(targets), [
      { libraryId: 1, taggedFiles: 9, error: null },
      { libraryId: 3, taggedFiles: 0, error: 'busy scanning' },
    ]);
    expect(s.tagged).toBe(9);
    expect(s.failed).toBe(1);
    expect(s.succeeded).toBe(1);
    expect(s.rows.map((r) => r.status)).toEqual([
      { kind: 'done', taggedFiles: 9 }, { kind: 'idle' }, { kind: 'error', message: 'busy scanning' },
    ]);
  });

  it.each([
    [{}, { name: 220, count: 110 }],
    [{ cols: { name: 10, count: 9999 } }, { name: 50, count: 480 }],
    [{ cols: { name: 300.4, count: 'wide' } }, { name: 300, count: 110 }],
    [{ cols: null }, { name: 220, count: 110 }],
  ])('stored widths %j read as %j', (prefs, widths) => {
    expect(widthsFromPrefs(prefs as Record<string, unknown>)).toEqual(widths);
  });

  it('saving widths keeps the keys other dialogs stored in the same document', () => {
    expect(mergeWidths({ autotagOnImport: true, cols: { name: 1, count: 2, extra: 3 } }, { name: 240, count: 90 }))
      .toEqual({ autotagOnImport: true, cols: { name: 240, count: 90 } });
  });
});
