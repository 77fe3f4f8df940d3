// The chip of the sound a similar search started from, wherever it is drawn:
// its file's path as the tooltip (the name until the path is known), a double
// click plays it, a context click asks for its menu, its × leaves the search.
import { LitElement, css, html, nothing } from 'lit';
import { ContextConsumer } from '@lit/context';
import { emit } from '../core/events';
import { similarSeedContext } from '../shell/shell-context';
import '../controls/ov-chip';

export class SimilarSeedChip extends LitElement {
  static override properties = {
    removable: { type: Boolean, reflect: true },
  };
  declare removable: boolean;
  private readonly seed = new ContextConsumer(this, { context: similarSeedContext, subscribe: true });

  constructor() {
    super();
    this.removable = false;
  }

  private onContextMenu(e: MouseEvent): void {
    e.preventDefault();
    e.stopPropagation();
    emit(this, 'similar-seed-menu-requested', { x: e.clientX, y: e.clientY });
  }

  override render() {
    const seed = this.seed.value;
    if (!seed) return nothing;
    const { libraryId, fileId, fileName } = seed;
    return html`<ov-chip kind="similarSeed" class="seed" ?removable=${this.removable} title=${seed.absolutePath || fileName}
      @dblclick=${() => emit(this, 'similar-seed-play-requested', { libraryId, fileId, fileName })}
      @contextmenu=${this.onContextMenu}
      @chip-removed=${() => emit(this, 'similar-cleared')}>${fileName}</ov-chip>`;
  }

  static override styles = css`
    :host { display: inline-flex; min-width: 0; }
  `;
}
customElements.define('similar-seed-chip', SimilarSeedChip);
