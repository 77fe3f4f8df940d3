// Which counts of the collection tree a change of the catalogue can move: the
// kinds of change the program announces, each mapped to the kinds of rule a
// smart collection reads. A smart collection whose rule reads what a change
// moved is counted again, and so is every folder above it (a folder counts
// the union of everything below it). Every announcement passes here, whatever
// face made the change, so a kind of change nobody listed moves nothing only
// when this table says so.

export type ChangeKind = 'ratings' | 'tags' | 'libraries' | 'collections' | 'check' | 'history';
export type RuleKind = 'rating' | 'tag' | 'library' | 'folder' | 'format' | 'length' | 'size' | 'date' | 'text';

// 'every': the change can move any count (sounds came, went or were read
// again, a library or folder a rule names was deleted), so every count is read.
// The tree's own changes name the collections and folders they moved
// (collection-count-changes), and no rule reads the check marks or the play history.
const MOVES: Readonly<Record<ChangeKind, readonly RuleKind[] | 'every'>> = {
  ratings: ['rating'],
  tags: ['tag'],
  libraries: 'every',
  collections: [],
  check: [],
  history: [],
};

const CONDITION_KINDS: Readonly<Record<string, RuleKind>> = {
  rating: 'rating',
  untagged: 'tag',
  fileType: 'format', channels: 'format', bitDepth: 'format', sampleRate: 'format', hasLoop: 'format',
  duration: 'length',
  size: 'size',
  modifiedAt: 'date', scannedAt: 'date',
};

const FILTER_KINDS: Readonly<Record<string, RuleKind>> = {
  ratings: 'rating',
  formats: 'format', channels: 'format', bitDepths: 'format', sampleRates: 'format', sampleRateOther: 'format', hasLoop: 'format',
  lengthBuckets: 'length',
};

const given = (v: unknown): boolean => v !== undefined && v !== null && !(Array.isArray(v) && v.length === 0);

// What a stored rule reads; null when the window cannot say (a rule it cannot
// read, a condition it does not know), which any change may move.
export function ruleKinds(query: string | null | undefined): ReadonlySet<RuleKind> | null {
  let doc: unknown;
  try {
    doc = JSON.parse(query ?? '');
  } catch {
    return null;
  }
  if (!doc || typeof doc !== 'object') return null;
  const d = doc as Record<string, unknown>;
  const kinds = new Set<RuleKind>();
  const text = typeof d.query === 'string' ? d.query.trim() : '';
  if (text !== '' && text !== '*') kinds.add('text');
  if (given(d.libraryId) || given(d.libraryIds)) kinds.add('library');
  if (given(d.scopeDirId) || given(d.scopeDirIds) || given(d.scopeDirRefs) || given(d.scopeFolderIds)) kinds.add('folder');
  if (given(d.tagIds)) kinds.add('tag');
  if (d.formatFilters && typeof d.formatFilters === 'object') {
    for (const [key, value] of Object.entries(d.formatFilters as Record<string, unknown>)) {
      if (!given(value) || (key === 'sampleRateOther' && value !== true)) continue;
      const kind = FILTER_KINDS[key];
      if (!kind) return null;
      kinds.add(kind);
    }
  }
  if (Array.isArray(d.conditions)) {
    for (const c of d.conditions as Array<{ field?: unknown }>) {
      const kind = typeof c?.field === 'string' ? CONDITION_KINDS[c.field] : undefined;
      if (!kind) return null;
      kinds.add(kind);
    }
  }
  return kinds;
}

// The kinds of change an announcement names: "data-changed" its domains,
// "rating-changed" the ratings.
export function changeKindsOf(event: 'data-changed' | 'rating-changed', payload: unknown): Set<ChangeKind> {
  if (event === 'rating-changed') return new Set(['ratings']);
  const domains = (payload as { domains?: unknown } | null)?.domains;
  const known = Object.keys(MOVES) as ChangeKind[];
  return new Set(Array.isArray(domains) ? domains.filter((d): d is ChangeKind => known.includes(d as ChangeKind)) : []);
}

// The smart collections among `entries` whose counts these changes can move,
// or 'every' when the changes can move any count.
export function smartMovedBy(kinds: Iterable<ChangeKind>, entries: Iterable<{ id: number; kind: string; query?: string | null }>): number[] | 'every' {
  const moved = new Set<RuleKind>();
  for (const k of kinds) {
    const m = MOVES[k];
    if (m === 'every') return 'every';
    for (const r of m) moved.add(r);
  }
  if (moved.size === 0) return [];
  const out: number[] = [];
  for (const e of entries) {
    if (e.kind !== 'smart') continue;
    const reads = ruleKinds(e.query);
    if (reads === null || [...reads].some((r) => moved.has(r))) out.push(e.id);
  }
  return out;
}
