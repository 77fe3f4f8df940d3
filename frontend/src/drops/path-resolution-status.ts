// The status bar's note while dropped or pasted paths are checked against the
// libraries for the collection on screen: a spinner and how far it has got.
import { css, html, LitElement, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { formatCount } from '../core/format';
import { watchPathResolution, type PathResolution } from './collection-paths';

export class PathResolutionStatus extends LitElement {
  static override properties = { progress: { state: true } };
  declare progress: PathResolution | null;
  private stop: (() => void) | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.progress = null;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.stop = watchPathResolution((p) => (this.progress = p));
  }

  override disconnectedCallback(): void {
    this.stop?.();
    this.stop = null;
    super.disconnectedCallback();
  }

  override render() {
    const p = this.progress;
    if (!p?.active || p.shownIn !== 'list') return nothing;
    return html`<span class="spinner" aria-hidden="true"></span>${msg(str`ファイルを確認中… ${formatCount(p.done)} / ${formatCount(p.total)}`, { id: 'app-shell.path-resolve-progress' })}`;
  }

  static override styles = css`
    :host { display: inline-flex; align-items: center; gap: 6px; }
    .spinner { width: 10px; height: 10px; border-radius: 50%; border: 2px solid currentColor; border-right-color: transparent; animation: spin 0.9s linear infinite; }
    @keyframes spin { to { transform: rotate(360deg); } }
  `;
}
customElements.define('path-resolution-status', PathResolutionStatus);
