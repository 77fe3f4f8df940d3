// The search bar as the shell wires it: the search's query, scope, tags and
// seed go in; its requests come back to the search orchestrator, the tag tree
// and the scope menu. The seed chip's × and double click reach the shell's own
// listeners (they bubble on).
import { html } from 'lit';
import { openScopeMenu, type ScopeMenuHost } from '../menus/scope-menu';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import type { TagTree } from '../trees/tag-tree';
import '../search/search-bar';

export interface SearchBarHost {
  readonly query: string;
  readonly keywordHistory: string[];
  readonly search: SearchOrchestrator;
  readonly libs: { readonly scopeMenuHost: ScopeMenuHost };
  readonly tagSection: { readonly tree?: TagTree | null } | null;
  // The seed as shown, with its file's path once found (the chip's tooltip).
  readonly seedShown: { readonly shown: { absolutePath: string } | null };
  liveQuery: string;
}

// A tag chip's ×: the tag tree deselects it (and tells the search); without the tree the search drops it.
function removeTag(shell: SearchBarHost, id: number): void {
  const tree = shell.tagSection?.tree;
  if (tree) tree.removeTag(id);
  else shell.search.onTagSelectionChanged(shell.search.tags.filter((t) => t.id !== id), 'removal');
}

export function renderSearchBar(shell: SearchBarHost) {
  const s = shell.search;
  return html`<search-bar slot="search" .query=${shell.query} .history=${shell.keywordHistory}
    .scopeNodes=${s.scope} .selectedTags=${s.tags} .similarSeed=${s.ranked?.seed ?? null}
    .similarSeedTooltip=${shell.seedShown.shown?.absolutePath ?? ''}
    .searchMode=${s.semanticMode ? 'semantic' : 'keyword'} .translatedQuery=${s.translatedQuery}
    @search-mode-toggled=${(e: CustomEvent<{ value: string }>) => s.setSearchMode(e.detail.value)}
    @query-changed=${(e: CustomEvent<{ query: string; source: string }>) => s.onQueryChanged(e.detail.query, e.detail.source)}
    @query-input=${(e: CustomEvent<{ query: string }>) => (shell.liveQuery = e.detail.query)}
    @scope-menu-requested=${(e: CustomEvent<{ x: number; y: number }>) => openScopeMenu(shell.libs.scopeMenuHost, e.detail.x, e.detail.y)}
    @scope-removed=${(e: CustomEvent<{ key: string }>) => s.removeScope(e.detail.key)}
    @tag-removed=${(e: CustomEvent<{ id: number }>) => removeTag(shell, e.detail.id)}
    @clear-all=${() => s.clearAll()}></search-bar>`;
}
