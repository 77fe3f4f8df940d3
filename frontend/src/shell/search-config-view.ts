// The search settings popup as the shell wires it: hung from the top bar's
// button while open, its choices going to the search orchestrator and the layout.
import { html, nothing } from 'lit';
import type { AppShell } from './app-shell';
import '../search/ov-search-config-popup';

type Value = CustomEvent<{ value: string }>;

export function renderSearchConfig(shell: AppShell) {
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
