import { describe, expect, test } from 'vitest';
import { listKeyCommand, type ListKey } from '../../src/results/list-keys';

const key = (k: string, over: Partial<ListKey> = {}): ListKey => ({
  key: k, code: k.length === 1 ? `Key${k.toUpperCase()}` : k, keyCode: 0, isComposing: false,
  altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, ...over,
});

describe('keys in the result list', () => {
  test.each([
    ['ArrowDown moves to the next row', key('ArrowDown'), { kind: 'move', move: 'next', extend: false }],
    ['Shift+ArrowUp extends upwards', key('ArrowUp', { shiftKey: true }), { kind: 'move', move: 'previous', extend: true }],
    ['PageDown', key('PageDown'), { kind: 'move', move: 'pageDown', extend: false }],
    ['Shift+End extends to the last row', key('End', { shiftKey: true }), { kind: 'move', move: 'last', extend: true }],
    ['Home', key('Home'), { kind: 'move', move: 'first', extend: false }],
    ['Ctrl+A selects all', key('a', { ctrlKey: true }), { kind: 'selectAll' }],
    ['Cmd+A selects all', key('a', { metaKey: true }), { kind: 'selectAll' }],
    ['Ctrl+A on another layout, by its position', { ...key('q', { ctrlKey: true }), code: 'KeyA' }, { kind: 'selectAll' }],
    ['Delete removes from a collection', key('Delete'), { kind: 'remove' }],
    ['Backspace removes from a collection', key('Backspace'), { kind: 'remove' }],
  ])('%s', (_name, e, expected) => {
    expect(listKeyCommand(e, 10, true)).toEqual(expected);
  });

  test.each([
    ['typing into an input method', key('ArrowDown', { isComposing: true })],
    ['the input method\'s key code', key('ArrowDown', { keyCode: 229 })],
    ['with Alt', key('ArrowDown', { altKey: true })],
    ['Ctrl with an arrow (the shell\'s)', key('ArrowDown', { ctrlKey: true })],
    ['Ctrl+Shift+A', key('a', { ctrlKey: true, shiftKey: true })],
    ['a letter alone', key('a')],
    ['Shift+Delete', key('Delete', { shiftKey: true })],
  ])('nothing for %s', (_name, e) => {
    expect(listKeyCommand(e, 10, true)).toBeNull();
  });

  test('Delete in a list whose rows cannot be removed asks for nothing', () => {
    expect(listKeyCommand(key('Delete'), 10, false)).toBeNull();
  });

  test('an empty list takes no keys', () => {
    expect(listKeyCommand(key('ArrowDown'), 0, true)).toBeNull();
    expect(listKeyCommand(key('a', { ctrlKey: true }), 0, true)).toBeNull();
  });
});
