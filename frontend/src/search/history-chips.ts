// A history entry as the back and forward menus show it: a description's
// chip; or the scope and tag chips with the seed's chip or the words; or
// "All libraries" for a search with no condition.
import { html, nothing } from 'lit';
import { msg } from '@lit/localize';
import { chipItemsOfNodes } from './chip-items';
import type { SearchSnapshot } from './navigation-history';
import { isBlankQuery } from './search-model';
import './scope-chips';
import './tag-chips';
import '../controls/ov-chip';

export function historyChips(s: SearchSnapshot) {
  if (s.semanticQuery) return html`<span class="history-chips"><ov-chip kind="semanticQuery">${s.semanticQuery}</ov-chip></span>`;
  const scope = chipItemsOfNodes(s.scopeNodes);
  const tail = s.similarSeed
    ? html`<ov-chip kind="similarSeed">${s.similarSeed.fileName || msg('類似', { id: 'app-shell.history.similar-chip' })}</ov-chip>`
    : isBlankQuery(s.query) ? nothing : html`<ov-chip kind="word">${s.query.trim()}</ov-chip>`;
  if (!scope.length && !s.tags.length && tail === nothing) return msg('すべてのライブラリ', { id: 'app-shell.history.all-libraries' });
  return html`<span class="history-chips" style="display:inline-flex;align-items:center;gap:4px;--chip-h:20px">
    ${scope.length ? html`<scope-chips .items=${scope}></scope-chips>` : nothing}
    ${s.tags.length ? html`<tag-chips .tags=${s.tags}></tag-chips>` : nothing}${tail}</span>`;
}
