// The left column: the library, tag and collection sections stacked, the
// first visible one filling, the others at their stored heights, with
// splitters between them and on the right. Sizes are reported to the shell.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { FEATURES } from '../core/features';
import { defaultHeights, dragSplitter, fitHeights } from './pane-metrics';
import '../controls/ov-splitter';
import '../controls/ov-section-card';

type SectionId = 'libraries' | 'tags' | 'collections';
const WEIGHTS: Record<SectionId, number> = { libraries: 2, tags: 1, collections: 1 };
const HEIGHT_KEY: Record<SectionId, 'tagsH' | 'collsH' | null> = { libraries: null, tags: 'tagsH', collections: 'collsH' };

export class LeftPane extends LitElement {
  static override properties = {
    librariesVisible: { type: Boolean, attribute: 'libraries-visible' },
    tagsVisible: { type: Boolean, attribute: 'tags-visible' },
    collectionsVisible: { type: Boolean, attribute: 'collections-visible' },
    leftW: { type: Number },
    tagsH: { type: Number },
    collsH: { type: Number },
  };
  declare librariesVisible: boolean;
  declare tagsVisible: boolean;
  declare collectionsVisible: boolean;
  declare leftW: number;
  declare tagsH: number;
  declare collsH: number;
  private resize = new ResizeObserver(() => this.onResize());
  // Default heights asked for while the pane had no height yet (the window
  // still hidden at a first start): they are worked out once it has one.
  private defaultsPending = false;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.librariesVisible = true;
    this.tagsVisible = true;
    this.collectionsVisible = true;
    this.leftW = 260;
    this.tagsH = 180;
    this.collsH = 180;
  }

  override firstUpdated(): void {
    this.resize.observe(this);
  }

  override disconnectedCallback(): void {
    this.resize.disconnect();
    super.disconnectedCallback();
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('librariesVisible') || changed.has('tagsVisible') || changed.has('collectionsVisible')) this.keepInside();
  }

  private get visible(): SectionId[] {
    const v: SectionId[] = [];
    if (this.librariesVisible) v.push('libraries');
    if (this.tagsVisible && FEATURES.tags) v.push('tags');
    if (this.collectionsVisible && FEATURES.collections) v.push('collections');
    return v;
  }

  private height(id: SectionId): number {
    return id === 'tags' ? this.tagsH : this.collsH;
  }

  private report(ids: SectionId[], heights: number[]): void {
    const detail: Record<string, number> = {};
    ids.forEach((id, i) => {
      const key = HEIGHT_KEY[id];
      if (key && heights[i] !== this.height(id)) detail[key] = heights[i]!;
    });
    if (Object.keys(detail).length) emit(this, 'pane-metrics-changed', detail);
  }

  private keepInside(): void {
    const [, ...fixedIds] = this.visible;
    if (fixedIds.length === 0 || this.clientHeight === 0) return;
    this.report(fixedIds, fitHeights(this.clientHeight, fixedIds.map((id) => this.height(id))));
  }

  private onResize(): void {
    if (this.defaultsPending && this.clientHeight > 0) {
      this.defaultsPending = false;
      this.applyDefaultTreeHeights();
      return;
    }
    this.keepInside();
  }

  applyDefaultTreeHeights(): void {
    this.defaultsPending = this.clientHeight === 0;
    if (this.defaultsPending) return;
    const ids = this.visible;
    const [, ...fixedIds] = ids;
    this.report(fixedIds, defaultHeights(this.clientHeight, ids.map((id) => WEIGHTS[id])));
  }

  private onSectionDrag(above: number, d: number): void {
    const [, ...fixedIds] = this.visible;
    this.report(fixedIds, dragSplitter({ paneH: this.clientHeight, fixed: fixedIds.map((id) => this.height(id)) }, above, d));
  }

  private sectionTitle(id: SectionId): string {
    if (id === 'libraries') return msg('ライブラリ', { id: 'app-shell.section.libraries' });
    if (id === 'tags') return msg('タグ', { id: 'app-shell.section.tags' });
    return msg('コレクション', { id: 'app-shell.section.collections' });
  }

  override render() {
    const ids = this.visible;
    if (ids.length === 0) return nothing;
    return html`<div class="column" style="width:${this.leftW}px">
        ${ids.map((id, i) => html`
          ${i > 0 ? html`<ov-splitter orientation="horizontal"
            @splitter-drag=${(e: CustomEvent<{ delta: number }>) => this.onSectionDrag(i - 1, e.detail.delta)}></ov-splitter>` : nothing}
          <ov-section-card no-collapse class=${i === 0 ? 'fill' : 'fixed'} style=${i === 0 ? '' : `height:${this.height(id)}px`}
            data-section=${id} heading=${this.sectionTitle(id)}>
            ${id === 'libraries' ? html`<slot slot="title" name="libraries-title-action">${this.sectionTitle(id)}</slot>` : nothing}
            <slot slot="actions" name="${id}-actions"></slot>
            <slot name=${id}></slot>
          </ov-section-card>`)}
      </div>
      <ov-splitter orientation="vertical"
        @splitter-drag=${(e: CustomEvent<{ delta: number }>) =>
          emit(this, 'pane-metrics-changed', { leftW: Math.min(520, Math.max(180, this.leftW + e.detail.delta)) })}></ov-splitter>`;
  }

  static override styles = css`
    :host { display: flex; min-height: 0; background: var(--bg-side); }
    .column { display: flex; flex-direction: column; min-height: 0; }
    ov-section-card { overflow: hidden; }
    /* Each tree is as tall as its card's body, not as its rows: its row window then covers what the card shows. */
    ::slotted([slot="libraries"]), ::slotted([slot="tags"]), ::slotted([slot="collections"]) {
      display: flex; flex-direction: column; height: 100%; min-height: 0;
    }
    .fill { flex: 1; min-height: 60px; }
    .fixed { flex: none; }
  `;
}
customElements.define('left-pane', LeftPane);
