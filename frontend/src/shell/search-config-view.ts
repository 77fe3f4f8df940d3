// The search settings popup as the shell wires it: hung from the top bar's
// button while open, its choices going to the search orchestrator and the layout.
import { html, nothing } from 'lit';
import type { Layout } from '../layout/schema';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import type { AnchorRect } from '../search/ov-search-config-popup';
import '../search/ov-search-config-popup';

// What the search settings popup reads of the window and changes in it.
export interface SearchConfigHost {
  closeSearchConfig(): void;
  readonly layout: Layout;
  readonly search: SearchOrchestrator;
  readonly searchConfigAnchor: AnchorRect | null;
  setLayout(patch: Layout): void;
}

type Value = CustomEvent<{ value: string }>;

export function renderSearchConfig(shell: SearchConfigHost) {
  if (!shell.searchConfigAnchor) return nothing;
  const s = shell.search;
  const l = shell.layout;
  const set = (key: string) => (e: Value) => shell.setLayout({ [key]: e.detail.value });
  return html`<ov-search-config-popup .anchorRect=${shell.searchConfigAnchor} .fields=${s.searchFields}
    tag-mode=${String(l.tagMode ?? 'OR')} clear-scope-target=${String(l.clearScopeTarget ?? 'all')}
    similar-population=${String(l.similarPopulation ?? 'all')}
    @popup-close-requested=${() => shell.closeSearchConfig()}
    @search-field-changed=${(e: CustomEvent<{ field: string; value: boolean }>) => s.onSearchFieldChanged(e.detail.field, e.detail.value)}
    @search-fields-select-all=${() => s.selectAllSearchFields()}
    @search-fields-reset=${() => s.resetSearchFields()}
    @tag-mode-changed=${(e: Value) => s.onTagModeChanged(e.detail.value)}
    @clear-scope-target-changed=${set('clearScopeTarget')}
    @similar-population-changed=${set('similarPopulation')}></ov-search-config-popup>`;
}
