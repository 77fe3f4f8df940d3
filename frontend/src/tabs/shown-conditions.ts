// What the search tab's bar shows of the search: for keyword results the
// scope, tags and words they were found with; for ranked results the scope
// and tags that narrow them now, and the description of a semantic search.
import { chipItemsOfScope } from '../search/chip-items';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import { isBlankQuery } from '../search/search-model';
import type { ShownConditions } from './result-tabs';

export function shownConditions(search: SearchOrchestrator): ShownConditions {
  const ranked = search.ranked;
  if (ranked) {
    return { scope: chipItemsOfScope(search.scope), tags: [...search.tags], word: null, semanticQuery: ranked.semanticQuery,
      rankedLibraryIds: search.rankedLibraryIds };
  }
  const s = search.searched;
  if (!s) return { scope: [], tags: [], word: null, semanticQuery: null };
  return { scope: chipItemsOfScope(s.scope), tags: [...s.tags], word: isBlankQuery(s.query) ? null : s.query.trim(), semanticQuery: null };
}
