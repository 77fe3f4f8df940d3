// Splits a text into plain and matched pieces for search-term highlighting.
// The pieces are bound as text by the view: a title holding markup stays text.
export interface Piece {
  text: string;
  hit: boolean;
}

// The words to mark: excluded words and connectives are not; a word with "*"
// gives its pieces of two or more characters; longest first.
export function searchTerms(query: string): string[] {
  const words = query
    .split(/\s+/)
    .filter((w) => w && !w.startsWith('-') && !/^(or|and)$/i.test(w))
    .flatMap((w) => {
      const plain = w.replace(/^\+/, '').replace(/"/g, '');
      return plain.includes('*') ? plain.split('*').filter((p) => p.length >= 2) : [plain];
    })
    .filter(Boolean);
  return [...new Set(words)].sort((a, b) => b.length - a.length);
}

export function highlightPieces(text: string, terms: readonly string[]): Piece[] {
  if (terms.length === 0 || !text) return [{ text, hit: false }];
  const lower = text.toLowerCase();
  const marks = new Array<boolean>(text.length).fill(false);
  for (const t of terms) {
    const needle = t.toLowerCase();
    for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + 1)) {
      for (let i = at; i < at + needle.length; i++) marks[i] = true;
    }
  }
  const out: Piece[] = [];
  for (let i = 0; i < text.length; ) {
    let j = i;
    while (j < text.length && marks[j] === marks[i]) j++;
    out.push({ text: text.slice(i, j), hit: marks[i]! });
    i = j;
  }
  return out;
}
