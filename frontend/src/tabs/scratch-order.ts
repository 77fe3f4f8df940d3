// Where dragged scratch rows land in the stored order.

// The stored order after `moved` was dropped before `before` (null: at the end).
// The list names `before` in the stored order whichever way it is sorted, so no
// reversal happens here; a `before` that is not an unmoved row means the end.
export function orderAfterMove(ids: readonly number[], moved: readonly number[], before: number | null): number[] {
  const present = new Set(ids);
  const taken = new Set(moved.filter((id) => present.has(id)));
  // The moved rows keep the order they have in the list.
  const block = ids.filter((id) => taken.has(id));
  const rest = ids.filter((id) => !taken.has(id));
  const at = before === null ? -1 : rest.indexOf(before);
  return at < 0 ? [...rest, ...block] : [...rest.slice(0, at), ...block, ...rest.slice(at)];
}
