// The bars' display settings button: the list's column settings open 240 px
// to its left and 4 px below it.
import { html } from 'lit';
import { msg } from '@lit/localize';
import type { ResultList } from '../results/result-list';

export function displaySettingsButton() {
  const title = msg('表示設定', { id: 'app-shell.result-column-settings-title' });
  return html`<button class="rb display-settings" title=${title} aria-label=${title} @click=${(e: Event) => {
    const button = e.currentTarget as HTMLElement;
    const r = button.getBoundingClientRect();
    (button.getRootNode() as ParentNode).querySelector<ResultList>('result-list')?.openColumnSettings(r.left - 240, r.bottom + 4);
  }}>⚙</button>`;
}
