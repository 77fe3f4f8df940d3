// The keyword pool: the last executed queries (newest first, repeats kept) and
// the words they share, ranked by how many queries use them.
export const POOL_LIMIT = 100;
export const KEYWORD_HISTORY_LIMIT = 20;

export function addToPool(pool: readonly string[], query: string): string[] {
  const q = query.trim();
  if (!q) return [...pool];
  return [q, ...pool].slice(0, POOL_LIMIT);
}

export function addToHistory(history: readonly string[], query: string): string[] {
  const q = query.trim();
  if (!q || q === '*') return [...history];
  return [q, ...history.filter((h) => h !== q)].slice(0, KEYWORD_HISTORY_LIMIT);
}

// Words of one query as the pool counts them: NFKC, lower case, signs, quotes
// and wildcards removed, "or"/"and" dropped, each word once.
export function poolWords(query: string): string[] {
  const words = query
    .normalize('NFKC')
    .toLowerCase()
    .split(/\s+/)
    .map((w) => w.replace(/^[+-]+/, '').replace(/["'`*\u2018\u2019\u201c\u201d]/g, ''))
    .filter((w) => w && w !== 'or' && w !== 'and');
  return [...new Set(words)];
}

export interface RankedWord {
  word: string;
  count: number;
}

export function rankPoolWords(pool: readonly string[]): RankedWord[] {
  const stats = new Map<string, { count: number; newest: number }>();
  pool.forEach((q, index) => {
    for (const w of poolWords(q)) {
      const s = stats.get(w);
      if (s) s.count++;
      else stats.set(w, { count: 1, newest: index });
    }
  });
  return [...stats.entries()]
    .sort((a, b) => b[1].count - a[1].count || a[1].newest - b[1].newest)
    .map(([word, s]) => ({ word, count: s.count }));
}

// Appending a pooled word to the live query, unless the query already has it
// (an excluded occurrence counts too); "*" counts as an empty query.
export function appendPoolWord(liveQuery: string, word: string, exclude: boolean): string | null {
  const base = liveQuery.trim() === '*' ? '' : liveQuery.trim();
  if (!word.trim()) return null;
  if (poolWords(base).includes(poolWords(word)[0] ?? '')) return null;
  const token = exclude ? `-${word}` : word;
  return base ? `${base} ${token}` : token;
}
