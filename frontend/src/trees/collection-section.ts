// The collection section of the left pane: the collection tree, which it
// hands every change the native side announces (collections, libraries, tags,
// ratings …) to follow. Its header buttons are `collection-section-actions`,
// in the pane's section header.
import { css, html, LitElement } from 'lit';
import { updateWhenLocaleChanges } from '@lit/localize';
import { listen } from '../bridge/bridge';
import { emit } from '../core/events';
import './collection-tree';
import { changeKindsOf } from './count-moves';
import './collection-section-actions';
import type { CollectionTree, ScratchProgress } from './collection-tree';
import { openSmartEditor } from '../smart/ov-smart-editor-dialog';
import { editorInitFromQuery, emptyInit } from '../smart/smart-rules';

export class CollectionSection extends LitElement {
  static override properties = {
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    previewId: { attribute: false },
    pinnedIds: { attribute: false },
    checkCount: { type: Number },
    historyCount: { type: Number },
    scratchCount: { type: Number },
    scratchProgress: { attribute: false },
    scratchFailures: { type: Number },
    scratchUnstored: { attribute: false },
    rowScale: { type: Number },
    opIndex: { attribute: false },
    deleteFolderContents: { attribute: false },
    deleteAllowLocked: { state: true },
  };
  // The folder deletion dialog's switches: the first comes from the stored
  // layout (the shell saves it), the second lasts while the window runs.
  declare deleteFolderContents: boolean;
  declare deleteAllowLocked: boolean;
  declare opIndex: Map<string, string> | null;
  declare previewId: string | null;
  declare pinnedIds: ReadonlySet<string>;
  declare checkCount: number;
  declare historyCount: number;
  declare scratchCount: number;
  // The scratch list's analysis under way or waiting, and the files it could not read.
  declare scratchProgress: ScratchProgress | null;
  declare scratchFailures: number;
  // Scratch files read whose analysis the store would not take (a full disk), and why.
  declare scratchUnstored: { count: number; error: string } | null;
  // The row spacing, percent.
  declare rowScale: number;
  declare filterOn: boolean;
  declare filterText: string;
  private stops: Array<() => void> = [];

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.filterOn = false;
    this.filterText = '';
    this.previewId = null;
    this.pinnedIds = new Set();
    this.checkCount = 0;
    this.historyCount = 0;
    this.scratchCount = 0;
    this.scratchProgress = null;
    this.scratchFailures = 0;
    this.scratchUnstored = null;
    this.rowScale = 100;
    this.deleteFolderContents = false;
    this.deleteAllowLocked = false;
  }

  get tree(): CollectionTree | null {
    return this.renderRoot.querySelector('collection-tree');
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.stops = (['data-changed', 'rating-changed'] as const).map((event) =>
      listen<unknown>(event, (p) => void this.tree?.followChange(changeKindsOf(event, p))));
  }

  override disconnectedCallback(): void {
    for (const stop of this.stops) stop();
    this.stops = [];
    super.disconnectedCallback();
  }

  // The tree asks for the smart editor; a save reloads the tree.
  private async createSmart(e: CustomEvent<{ parentFolderId: number | null }>): Promise<void> {
    const r = await openSmartEditor({ mode: 'create', parentFolderId: e.detail.parentFolderId, initialName: '',
      initial: emptyInit(), existingNameKeys: this.tree?.collectionNameKeys() ?? [] });
    if (!r.saved) return;
    await this.tree?.reload();
    if (r.listId !== null) this.tree?.revealCollection(r.listId);
  }

  private async editSmart(e: CustomEvent<{ id: number; name: string; query: string | null }>): Promise<void> {
    let stored: Record<string, unknown> | null = null;
    try {
      stored = e.detail.query ? (JSON.parse(e.detail.query) as Record<string, unknown>) : null;
    } catch {
      stored = null;
    }
    const r = await openSmartEditor({ mode: 'edit', listId: e.detail.id, initialName: e.detail.name,
      initial: editorInitFromQuery(stored), existingNameKeys: this.tree?.collectionNameKeys(e.detail.id) ?? [] });
    if (r.saved) await this.tree?.reload();
  }

  // The event goes on to the shell, which stores the first switch in the layout.
  private rememberDeleteToggles = (e: CustomEvent<{ contents: boolean; allowLocked: boolean }>): void => {
    this.deleteFolderContents = e.detail.contents;
    this.deleteAllowLocked = e.detail.allowLocked;
  };

  // The header's filter switch; the shell stores the state and passes it back.
  toggleFilter(on: boolean): void {
    emit(this, 'collection-filter-toggled', { on });
  }

  override render() {
    return html`<collection-tree ?filter-on=${this.filterOn} filter-text=${this.filterText} .previewId=${this.previewId} .pinnedIds=${this.pinnedIds}
        .checkCount=${this.checkCount} .historyCount=${this.historyCount} .scratchCount=${this.scratchCount} .opIndex=${this.opIndex ?? null}
        .scratchProgress=${this.scratchProgress} .scratchFailures=${this.scratchFailures} .scratchUnstored=${this.scratchUnstored} .rowScale=${this.rowScale}
        .deleteFolderContents=${this.deleteFolderContents} .deleteAllowLocked=${this.deleteAllowLocked}
        @collection-delete-toggles-changed=${this.rememberDeleteToggles}
        @smart-create-requested=${this.createSmart} @smart-edit-requested=${this.editSmart}></collection-tree>`;
  }

  static override styles = css`
    /* The section card's body is no flex box: the section fills it, so the tree's own box is what scrolls. */
    :host { display: flex; flex-direction: column; min-height: 0; height: 100%; }
    collection-tree { flex: 1; min-height: 0; }
  `;
}
customElements.define('collection-section', CollectionSection);
