// What a key pressed in the result list asks for: moving the current row
// (Shift extends the selection), selecting all, or removing the selected rows
// from their collection. Keys typed into an input method, with Alt, or on an
// empty list ask for nothing.
export type ListMove = 'next' | 'previous' | 'pageDown' | 'pageUp' | 'first' | 'last';

export type ListKeyCommand =
  | { kind: 'move'; move: ListMove; extend: boolean }
  | { kind: 'selectAll' }
  | { kind: 'remove' };

const MOVES: Record<string, ListMove> = {
  ArrowDown: 'next', ArrowUp: 'previous', PageDown: 'pageDown', PageUp: 'pageUp', Home: 'first', End: 'last',
};

export type ListKey = Pick<KeyboardEvent, 'key' | 'code' | 'keyCode' | 'isComposing' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey'>;

export function listKeyCommand(e: ListKey, rowCount: number, removable: boolean): ListKeyCommand | null {
  if (e.isComposing || e.keyCode === 229 || rowCount === 0 || e.altKey) return null;
  const ctrl = e.ctrlKey || e.metaKey;
  if ((e.key === 'Delete' || e.key === 'Backspace') && !ctrl && !e.shiftKey && removable) return { kind: 'remove' };
  if (e.code === 'KeyA' && ctrl && !e.shiftKey) return { kind: 'selectAll' };
  const move = ctrl ? undefined : MOVES[e.key];
  return move ? { kind: 'move', move, extend: e.shiftKey } : null;
}
