// A `rating-changed` notice applied to rows held by the window: the rows of the
// named sounds get the new rating; a list with nothing to change is returned
// as it is, and only changed rows are new objects, so views redraw no more than needed.
import type { FileRow } from '../bridge/commands';

export interface RatingChange {
  keys?: Array<{ libraryId: number; fileId: number }>;
  rating?: number;
}

export function ratingApplier(change: RatingChange): <R extends FileRow>(rows: R[]) => R[] {
  const rating = change.rating ?? 0;
  const named = new Set((change.keys ?? []).map((k) => `${k.libraryId}:${k.fileId}`));
  return (rows) => {
    let changed = false;
    const next = rows.map((r) => {
      if (r.rating === rating || !named.has(`${r.libraryId}:${r.id}`)) return r;
      changed = true;
      return { ...r, rating };
    });
    return changed ? next : rows;
  };
}
