const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

// Full case folding of one character. JavaScript has no fold of its own; its
// lower case of the upper case of the lower case gives the same classes for
// every character (ß and ẞ to "ss", ς to σ, ﬁ to "fi", the iota subscript
// to ι), except the dotless ı, which folding keeps apart from i.
const foldCase = (ch: string) => (ch === '\u0131' ? ch : ch.toLowerCase().toUpperCase().toLowerCase());

// Whether a name is taken, by the program's one rule for the names of its
// trees (collections, folders, tags, libraries, library sets): trimmed of
// Unicode white space, case folded in full and in NFC, so "Ä" and "ä",
// "Straße" and "STRASSE", a precomposed and a decomposed accent, "ΟΔΟΣ" and
// "οδοσ" are one name. Every inline "already exists" check compares these
// keys, so the window says so before the program would refuse.
export function nameKey(name: string): string {
  let folded = '';
  for (const ch of name.replace(EDGE_SPACE, '').normalize('NFD')) folded += foldCase(ch);
  return folded.normalize('NFC');
}

// Free names for new collections, pins, tags, folders and library sets: the
// name itself when free, else the name followed by " (1)", " (2)" and so on.
// Names are compared by their `key` (`nameKey` by default), so the taken set
// holds keys.
export function dedupeName(name: string, taken: ReadonlySet<string>, key: (s: string) => string = nameKey): string {
  return numberedName(name, dedupeNumber(name, taken, key));
}

// The number a free name takes: 0 for the name itself, else n for "name (n)".
export function dedupeNumber(name: string, taken: ReadonlySet<string>, key: (s: string) => string = nameKey): number {
  for (let i = 0; ; i++) if (!taken.has(key(numberedName(name, i)))) return i;
}

export const numberedName = (name: string, n: number) => (n > 0 ? `${name} (${n})` : name);
