import { describe, expect, it } from 'vitest';
import { Shortcuts, bindingText, isUnassignable, recordBinding, type KeyPress } from '../../src/core/shortcuts';

const press = (code: string, mods: Partial<Omit<KeyPress, 'code'>> = {}): KeyPress => ({
  code, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods,
});

describe('Shortcuts.findAction with the defaults', () => {
  const s = new Shortcuts();
  it.each([
    ['Space plays', press('Space'), 'play'],
    ['NumpadAdd is Equal: volume up', press('NumpadAdd'), 'volumeUp'],
    ['Ctrl+NumpadAdd: speed up', press('NumpadAdd', { ctrlKey: true }), 'speedUp'],
    ['Cmd counts as Ctrl', press('KeyF', { metaKey: true }), 'focusSearch'],
    ['Ctrl+Shift+F is another action', press('KeyF', { ctrlKey: true, shiftKey: true }), 'openScopeMenu'],
    ['Numpad4 goes to the start', press('Numpad4'), 'seekToStart'],
    ['Enter toggles the check mark', press('Enter'), 'toggleCheck'],
    ['the semantic toggle is hidden while its feature is off', press('KeyT', { ctrlKey: true }), null],
    ['modifiers must match exactly', press('KeyL', { altKey: true }), null],
    ['an unbound key', press('KeyQ'), null],
  ])('%s', (_n, e, want) => {
    expect(s.findAction(e)).toBe(want);
  });
});

describe('custom bindings', () => {
  it('setting the defaults again removes the customisation', () => {
    const s = new Shortcuts();
    s.setBindings('play', [{ code: 'KeyP', ctrlOrCmd: false, shift: false, alt: false }]);
    expect(s.findAction(press('KeyP'))).toBe('play');
    expect(s.findAction(press('Space'))).toBeNull();
    s.setBindings('play', [{ code: 'Space', ctrlOrCmd: false, shift: false, alt: false }]);
    expect(s.isCustomised('play')).toBe(false);
  });

  it('a key the user took before sendToDaw existed stays theirs', () => {
    const s = new Shortcuts();
    const resave = s.load({ loop: [{ code: 'KeyS' }] });
    expect(resave).toBe(true);
    expect(s.findAction(press('KeyS'))).toBe('loop');
    expect(s.bindings('sendToDaw')).toEqual([]);
    expect(s.reset('sendToDaw')).toBe('loop');
    expect(s.bindings('sendToDaw')).toEqual([]);
    expect(s.bindings('sendWholeToDaw')).toEqual([{ code: 'KeyS', ctrlOrCmd: false, shift: true, alt: false }]);
  });

  it('loading drops unknown ids and a stray ctrl flag, keeps hidden actions aside', () => {
    const s = new Shortcuts();
    expect(s.load({
      nope: [{ code: 'KeyZ' }],
      play: [{ code: 'KeyP', ctrl: true } as never],
      toggleSearchMode: [{ code: 'KeyM', ctrlOrCmd: true }],
    })).toBe(false);
    expect(s.toLayout()).toEqual({
      toggleSearchMode: [{ code: 'KeyM', ctrlOrCmd: true, shift: false, alt: false }],
      play: [{ code: 'KeyP', ctrlOrCmd: false, shift: false, alt: false }],
    });
    expect(s.ownerOf({ code: 'KeyM', ctrlOrCmd: true, shift: false, alt: false })).toBe('toggleSearchMode');
  });
});

it.each([
  [{ code: 'KeyF', ctrlOrCmd: true, shift: true, alt: false }, 'Ctrl + Shift + F'],
  [{ code: 'ArrowLeft', ctrlOrCmd: false, shift: false, alt: true }, 'Alt + ←'],
  [{ code: 'Equal', ctrlOrCmd: true, shift: false, alt: false }, 'Ctrl + +'],
  [{ code: 'Digit4', ctrlOrCmd: false, shift: false, alt: false }, '4'],
  [{ code: 'F1', ctrlOrCmd: false, shift: false, alt: false }, 'F1'],
])('display text %#', (b, want) => {
  expect(bindingText(b)).toBe(want);
});

it.each([
  ['ArrowDown', {}, true],
  ['Home', {}, true],
  ['Home', { alt: true }, false],
  ['Tab', {}, true],
  ['Tab', { ctrlOrCmd: true }, false],
  ['KeyA', { ctrlOrCmd: true }, true],
  ['KeyA', { ctrlOrCmd: true, shift: true }, false],
  ['Delete', {}, true],
  ['Delete', { shift: true }, false],
])('unassignable %s %j', (code, mods, want) => {
  expect(isUnassignable({ code, ctrlOrCmd: false, shift: false, alt: false, ...mods })).toBe(want);
});

it('records numpad keys as their main-row twins and ignores lone modifiers', () => {
  expect(recordBinding(press('NumpadSubtract', { ctrlKey: true }))).toEqual({ code: 'Minus', ctrlOrCmd: true, shift: false, alt: false });
  expect(recordBinding(press('ShiftLeft', { shiftKey: true }))).toBeNull();
});

describe('mouse bindings', async () => {
  const { MouseBindings, GESTURE_DEFAULTS } = await import('../../src/core/shortcuts');
  it('refuses two gestures on one modifier set and keeps what was stored', () => {
    const m = new MouseBindings();
    expect(m.save({ waveZoom: { ...GESTURE_DEFAULTS.waveZoom }, waveScroll: { ctrlOrCmd: true, shift: false, alt: false, reversed: true } })).toBe(false);
    expect(m.current()).toEqual(GESTURE_DEFAULTS);
    expect(m.save({ waveZoom: { ...GESTURE_DEFAULTS.waveZoom, reversed: true }, waveScroll: GESTURE_DEFAULTS.waveScroll })).toBe(true);
    expect(m.toLayout()).toEqual({ waveZoom: { ctrlOrCmd: true, shift: false, alt: false, reversed: true } });
  });

  it('stored gestures that both say Ctrl are dropped at load', () => {
    const m = new MouseBindings();
    expect(m.load({ waveZoom: { ctrlOrCmd: true }, waveScroll: { ctrlOrCmd: true, reversed: true } })).toBe(false);
    expect(m.current()).toEqual(GESTURE_DEFAULTS);
    expect(m.gestureOf({ ctrlKey: false, metaKey: true, shiftKey: false, altKey: false })).toBe('waveZoom');
  });
});
