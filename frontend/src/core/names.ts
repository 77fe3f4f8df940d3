// Free names for new collections, pins, tags, folders and library sets: the
// name itself when free, else the name followed by " (1)", " (2)" and so on.
// Names are compared by their `key` (lower case by default), so the taken set
// holds keys.
export function dedupeName(name: string, taken: ReadonlySet<string>, key: (s: string) => string = (s) => s.toLowerCase()): string {
  return numberedName(name, dedupeNumber(name, taken, key));
}

// The number a free name takes: 0 for the name itself, else n for "name (n)".
export function dedupeNumber(name: string, taken: ReadonlySet<string>, key: (s: string) => string = (s) => s.toLowerCase()): number {
  for (let i = 0; ; i++) if (!taken.has(key(numberedName(name, i)))) return i;
}

export const numberedName = (name: string, n: number) => (n > 0 ? `${name} (${n})` : name);

// Library names: a name that already ends in " (n)" (any number of them) is
// counted again from its bare form.
export function dedupeNameStripped(name: string, taken: ReadonlySet<string>): string {
  const bare = name.replace(/(?: \(\d+\))+$/, '');
  if (bare === name) return dedupeName(name, taken);
  for (let i = 1; ; i++) {
    const candidate = `${bare} (${i})`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}
