// The arguments the program's command bodies refuse before doing anything,
// refused the same way by the fake back end: a view that builds them fails
// its tests instead of only failing in the window.

type Args = Record<string, unknown>;

const kindOf = (v: unknown) =>
  v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v === 'number' ? 'number' : typeof v;

const isU64 = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0;

function rangeProblem(v: unknown): string | null {
  if (v === undefined || v === null) return null;
  if (Array.isArray(v)) {
    if (v.length < 1 || v.length > 2) return 'range: expected one or two numbers';
    if (!isU64(v[0])) return `range: invalid type: ${kindOf(v[0])}, expected u64`;
    if (v.length === 2 && v[1] !== null && !isU64(v[1])) return `range: invalid type: ${kindOf(v[1])}, expected u64`;
    return null;
  }
  if (typeof v !== 'object') return 'range: expected an object or an array';
  const r = v as Args;
  if (!('startMs' in r)) return 'range: missing field `startMs`';
  if (!isU64(r.startMs)) return `startMs: invalid type: ${kindOf(r.startMs)}, expected u64`;
  if (r.endMs !== undefined && r.endMs !== null && !isU64(r.endMs)) return `endMs: invalid type: ${kindOf(r.endMs)}, expected u64`;
  return null;
}

// One ScratchAddItemDto: `path` required; a null text or range counts as
// absent, but a null flag is refused like any other value that is not a boolean.
function scratchItemProblem(item: unknown): string | null {
  if (item === null || typeof item !== 'object' || Array.isArray(item)) return 'expected an object';
  const i = item as Args;
  if (!('path' in i)) return 'missing field `path`';
  if (typeof i.path !== 'string') return `path: invalid type: ${kindOf(i.path)}, expected a string`;
  for (const key of ['sourceApp', 'name']) {
    const v = i[key];
    if (v !== undefined && v !== null && typeof v !== 'string') return `${key}: invalid type: ${kindOf(v)}, expected a string`;
  }
  const range = rangeProblem(i.range);
  if (range) return range;
  for (const key of ['promiseIdentity', 'deleteSource', 'deleteSourceDir']) {
    const v = i[key];
    if (v !== undefined && typeof v !== 'boolean') return `${key}: invalid type: ${kindOf(v)}, expected a boolean`;
  }
  return null;
}

const isU32 = (v: unknown) =>
    typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 0xffffffff;

const CHECKS: Record<string, (args: Args) => string | null> = {
  // Absent or null is no confirmed replacement; anything else must be ids.
  import_library: (args) => {
    const v = args.replaceLibraryIds;
    if (v === undefined || v === null) return null;
    const invalid = (reason: string) =>
        `invalid args \`replaceLibraryIds\` for command \`import_library\`: ${reason}`;
    if (!Array.isArray(v)) return invalid('invalid type, expected a sequence');
    const bad = v.find((id) => !isU32(id));
    return bad === undefined ? null : invalid(`invalid type: ${kindOf(bad)}, expected u32`);
  },
  scratch_add: (args) => {
    const invalid = (reason: string) => `invalid args \`items\` for command \`scratch_add\`: ${reason}`;
    if (args.items === undefined || args.items === null)
      return invalid('command scratch_add missing required key items');
    if (!Array.isArray(args.items)) return invalid('expected an array');
    for (const item of args.items) {
      const problem = scratchItemProblem(item);
      if (problem) return invalid(problem);
    }
    return null;
  },
};

// The program's refusal of these arguments, or null when it would take them.
export function refusedArguments(name: string, args: Args): string | null {
  return CHECKS[name]?.(args) ?? null;
}
