// The navigation history of searches: at most 100 snapshots and a cursor. A
// search equal to the current entry adds nothing; a new one after going back
// drops the entries ahead.
import type { SearchFields } from '../bridge/commands';

export const HISTORY_LIMIT = 100;

export interface ScopeNodeRef {
  key: string;
  name: string;
  color: string | null;
  libraryIds: number[];
}

export interface SearchSnapshot {
  query: string;
  scopeNodes: ScopeNodeRef[];
  tags: Array<{ id: number; label: string; color: string | null }>;
  sortKey: string;
  sortDirection: 'asc' | 'desc';
  searchFields: SearchFields;
  similarSeed: { libraryId: number; fileId: number; fileName?: string } | null;
  semanticQuery?: string | null;
  // Tags the search named that were deleted since (their labels): going
  // back to it selects nothing, never every sound.
  goneTags?: string[];
}

export function sameSnapshot(a: SearchSnapshot, b: SearchSnapshot): boolean {
  const sameScope = a.scopeNodes.length === b.scopeNodes.length && a.scopeNodes.every((n, i) => {
    const m = b.scopeNodes[i]!;
    return n.key === m.key && n.name === m.name && n.color === m.color &&
      n.libraryIds.length === m.libraryIds.length && n.libraryIds.every((id, j) => id === m.libraryIds[j]);
  });
  const tagsA = new Set(a.tags.map((t) => t.id));
  const sameTags = tagsA.size === new Set(b.tags.map((t) => t.id)).size && b.tags.every((t) => tagsA.has(t.id));
  const fields = Object.keys(a.searchFields) as Array<keyof SearchFields>;
  return a.query === b.query && sameScope && sameTags && a.sortKey === b.sortKey && a.sortDirection === b.sortDirection &&
    fields.every((f) => a.searchFields[f] === b.searchFields[f]) &&
    (a.similarSeed?.libraryId ?? null) === (b.similarSeed?.libraryId ?? null) &&
    (a.similarSeed?.fileId ?? null) === (b.similarSeed?.fileId ?? null) &&
    (a.semanticQuery ?? null) === (b.semanticQuery ?? null);
}

export class NavigationHistory {
  private entries: SearchSnapshot[] = [];
  private cursor = -1;

  get current(): SearchSnapshot | null {
    return this.entries[this.cursor] ?? null;
  }

  get canBack(): boolean {
    return this.cursor > 0;
  }

  get canForward(): boolean {
    return this.cursor < this.entries.length - 1;
  }

  push(s: SearchSnapshot): void {
    const cur = this.current;
    if (cur && sameSnapshot(cur, s)) return;
    this.entries = [...this.entries.slice(0, this.cursor + 1), s].slice(-HISTORY_LIMIT);
    this.cursor = this.entries.length - 1;
  }

  // Moves the cursor; the snapshot to apply, or null at the end.
  back(): SearchSnapshot | null {
    if (!this.canBack) return null;
    return this.entries[--this.cursor]!;
  }

  forward(): SearchSnapshot | null {
    if (!this.canForward) return null;
    return this.entries[++this.cursor]!;
  }

  // Moves `steps` entries (negative: back); the snapshot to apply, or null.
  go(steps: number): SearchSnapshot | null {
    const to = this.cursor + steps;
    if (steps === 0 || to < 0 || to >= this.entries.length) return null;
    this.cursor = to;
    return this.entries[to]!;
  }

  // Entries for the back / forward menus, nearest first.
  menu(dir: 'back' | 'forward'): SearchSnapshot[] {
    return dir === 'back' ? this.entries.slice(0, this.cursor).reverse() : this.entries.slice(this.cursor + 1);
  }

  updateCurrent(patch: Partial<SearchSnapshot>): void {
    const cur = this.current;
    if (cur) this.entries[this.cursor] = { ...cur, ...patch };
  }

  // Every entry rewritten in place (the libraries changed under them); the cursor stays.
  mapEntries(fn: (s: SearchSnapshot) => SearchSnapshot): void {
    this.entries = this.entries.map(fn);
  }
}
