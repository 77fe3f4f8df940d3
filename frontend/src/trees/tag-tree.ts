// The tag tree of the left pane: tags with their file counts, selected as a
// search scope, filtered by name (through their whole path), and moved by
// dragging. Only visible rows are drawn. The shell owns the expanded set,
// runs the search for the selection and shows the context menu.
import { css, html, LitElement, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { getTagTree, moveTag } from '../bridge/tag-commands';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { nameKey } from '../core/names';
import { notify } from '../core/notify';
import { scrollTopToReveal, treeRowHeight } from '../core/display-scale';
import type { DropMode } from './collection-tree-model';
import { TreeDrag } from './tree-drag';
import { TreeFilterSwitch } from './tree-filter-switch';
import { claimContextMenu, rowClick, rowDataAt } from './tree-row-handling';
import { drawnTreeRows, ScrollerHeight, treeChevron, treeDragGhost, treeOpBadge, treeRowBox, treeRowStyles, type OpIndexLabels } from './tree-rows';
import {
  convertTags, descendantIds, filterTags, flattenTags, indexTags, inheritedColor, planTagMove, selectionEventForm, tagDropMode, tagPath,
  type TagNode, type TagNodeDto, type TagRow,
} from './tag-tree-model';
import { hasTreeFilter, highlightMatches, makeDoubleClickDetector, treeFilterHighlightWords, type TreeFilterQuery } from './tree-filter';
import { toggleTag, type TagNode as ScopeTagNode } from '../smart/smart-scope';
import './tree-filter-box';
import type { TreeFilterBox, TreeFilterInputDetail } from './tree-filter-box';

type Cause = 'select' | 'removal' | 'vanished';

export class TagTree extends LitElement {
  static override properties = {
    expanded: { attribute: false },
    fullPath: { type: Boolean, attribute: 'full-path' },
    facetCounts: { attribute: false },
    opIndex: { attribute: false },
    rowScale: { type: Number, attribute: 'row-scale' },
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    roots: { state: true },
    selected: { state: true },
    scrollTop: { state: true },
    viewport: { state: true },
    query: { state: true },
    contextId: { state: true },
    filesTarget: { state: true },
    loaded: { state: true },
  };
  declare expanded: ReadonlySet<number>;
  declare fullPath: boolean;
  declare facetCounts: { tagHits?: Record<string, number>; noSelection?: boolean } | null;
  declare opIndex: OpIndexLabels | null;
  declare rowScale: number;
  declare filterOn: boolean;
  declare filterText: string;
  declare roots: TagNode[];
  declare selected: Set<number>;
  declare scrollTop: number;
  declare viewport: number;
  declare query: TreeFilterQuery;
  declare contextId: number | null;
  declare filesTarget: number | null;
  declare loaded: boolean;

  private byId = new Map<number, TagNode>();
  private filterSwitch = new TreeFilterSwitch((q) => this.setQuery(q), () => this.scroller);
  private revealOpen = new Set<number>();
  private drag = new TreeDrag<TagNode>(this, {
    kind: () => 'tagNode',
    scroller: () => this.scroller,
    targetAt: (x, y, dragged) => {
      const id = this.tagAtPoint(x, y);
      const t = id === null ? undefined : this.byId.get(id);
      if (!t || t.id === dragged.id || descendantIds(dragged).includes(t.id)) return null;
      const row = this.renderRoot.querySelector<HTMLElement>(`[data-tag-id="${t.id}"]`)!.getBoundingClientRect();
      return { target: t, mode: tagDropMode((y - row.top) / Math.max(1, row.height)) };
    },
    drop: (dragged, to) => void this.moveTag(dragged, to.target, to.mode),
  });
  private isDoubleClick = makeDoubleClickDetector();

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    // The rows drawn depend on the scrolling box's height.
    new ScrollerHeight(this, () => this.scroller, (h) => (this.viewport = h));
    this.expanded = new Set();
    this.fullPath = false;
    this.facetCounts = null;
    this.opIndex = null;
    this.rowScale = 100;
    this.filterOn = false;
    this.filterText = '';
    this.roots = [];
    this.selected = new Set();
    this.scrollTop = 0;
    this.viewport = 400;
    this.query = { orGroups: [] };
    this.contextId = null;
    this.filesTarget = null;
    this.loaded = false;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    void this.reload();
  }

  private get scroller(): HTMLElement | null {
    return this.renderRoot.querySelector('.scroll');
  }

  private get rowHeight(): number {
    return treeRowHeight(this.rowScale);
  }

  // ---- loading and selection ----

  async reload(): Promise<void> {
    let dtos: TagNodeDto[] = [];
    try {
      dtos = (await getTagTree()) ?? [];
    } catch (e) {
      console.error(`get_tag_tree: ${errorText(e)}`);
    }
    this.roots = convertTags(dtos);
    this.byId = indexTags(this.roots);
    this.loaded = true;
    const kept = new Set([...this.selected].filter((id) => this.byId.has(id)));
    if (kept.size !== this.selected.size) this.setSelected(kept, 'vanished');
  }

  private setSelected(next: Set<number>, cause: Cause, notifyShell = true): void {
    this.selected = next;
    if (notifyShell) emit(this, 'tag-selection-changed', { tags: selectionEventForm(this.roots, next, this.fullPath), cause });
  }

  selectSingle(node: { id: number }): void {
    if (this.selected.size === 1 && this.selected.has(node.id)) return;
    this.setSelected(new Set([node.id]), 'select');
  }

  toggleSelect(id: number): void {
    if (this.selected.has(id)) {
      this.setSelected(new Set([...this.selected].filter((t) => t !== id)), 'removal');
      return;
    }
    this.setSelected(new Set(toggleTag([...this.selected], id, this.treeForLineage())), 'select');
  }

  toggleScopeTag(id: number): void {
    this.toggleSelect(id);
  }

  removeTag(id: number): void {
    const n = this.byId.get(id);
    const gone = new Set([id, ...(n ? descendantIds(n) : [])]);
    this.setSelected(new Set([...this.selected].filter((t) => !gone.has(t))), 'removal');
  }

  clearAll(): void {
    this.setSelected(new Set(), 'removal');
  }

  applySelection(ids: number[]): void {
    this.setSelected(new Set(ids), 'select', false);
  }

  // The tags of `ids` that exist, as a selection event names them (labels and
  // colours of now), without selecting them.
  normalizeSelection(ids: number[]) {
    return selectionEventForm(this.roots, new Set(ids.filter((id) => this.byId.has(id))), this.fullPath);
  }

  descendantIdsOf(id: number): number[] {
    const n = this.byId.get(id);
    return n ? descendantIds(n) : [];
  }

  siblingNamesExcluding(id: number): string[] {
    const n = this.byId.get(id);
    const siblings = n?.parent ? n.parent.children ?? [] : this.roots;
    return siblings.filter((s) => s.id !== id).map((s) => nameKey(s.label));
  }

  parentIdOf(id: number): number | null {
    return this.byId.get(id)?.parent?.id ?? null;
  }

  // The tag's own name, whatever the labels show.
  nameOfTag(id: number): string {
    return this.byId.get(id)?.label ?? '';
  }

  tagLabel(id: number): string {
    const n = this.byId.get(id);
    return n ? (this.fullPath ? tagPath(n).join(' / ') : n.label) : '';
  }

  ancestorIds(id: number): number[] {
    const out: number[] = [];
    for (let p = this.byId.get(id)?.parent ?? null; p; p = p.parent) out.push(p.id);
    return out;
  }

  lineageIds(id: number): number[] {
    return [...this.ancestorIds(id), ...this.descendantIdsOf(id)];
  }

  private treeForLineage(): ScopeTagNode[] {
    const conv = (nodes: readonly TagNode[]): ScopeTagNode[] => nodes.map((n) => ({ id: n.id, name: n.label, children: conv(n.children ?? []) }));
    return conv(this.roots);
  }

  // ---- expansion ----

  private setExpanded(next: Set<number>): void {
    emit(this, 'tag-expand-changed', { tags: [...next] });
  }

  private toggleExpand(id: number): void {
    if (this.filterResult.forceExpanded.has(id)) return;
    const next = new Set(this.expanded);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.setExpanded(next);
  }

  expandAll(): void {
    this.setExpanded(new Set(this.byId.keys()));
  }

  collapseAll(): void {
    this.setExpanded(new Set());
  }

  async reveal(id: number): Promise<void> {
    const ancestors = this.ancestorIds(id);
    if (this.filtering) {
      ancestors.forEach((a) => this.revealOpen.add(a));
      this.revealVersion++;
    }
    else if (ancestors.some((a) => !this.expanded.has(a))) this.setExpanded(new Set([...this.expanded, ...ancestors]));
    this.requestUpdate();
    await this.updateComplete;
    const index = this.rows.findIndex((r) => r.node.id === id);
    const s = this.scroller;
    if (index < 0 || !s) return;
    s.scrollTop = scrollTopToReveal(index, s.scrollTop, s.clientHeight, { rowHeight: this.rowHeight, headerHeight: 0 });
  }

  // ---- filter ----

  private get filtering(): boolean {
    return hasTreeFilter(this.query);
  }

  // Filtered and flattened once per change of what they are made of: a wheel
  // step over an open tag of 10,000 children only redraws.
  private filterMemo: { roots: TagNode[]; query: TreeFilterQuery; result: ReturnType<typeof filterTags> } | null = null;
  private rowsMemo: { roots: TagNode[]; expanded: ReadonlySet<number>; query: TreeFilterQuery; reveal: number; rows: TagRow[] } | null = null;
  private revealVersion = 0;  // one more at each change of revealOpen

  private get filterResult() {
    const m = this.filterMemo;
    if (m && m.roots === this.roots && m.query === this.query) return m.result;
    const result = filterTags(this.roots, this.query);
    this.filterMemo = { roots: this.roots, query: this.query, result };
    return result;
  }

  private setQuery(q: TreeFilterQuery): void {
    if (!hasTreeFilter(q)) {
      this.revealOpen.clear();
      this.revealVersion++;
    }
    this.query = q;
  }

  override willUpdate(changed: Map<string, unknown>): void {
    this.filterSwitch.willUpdate(changed, this.filterOn, this.filterText);
  }

  override updated(): void {
    this.filterSwitch.updated(this.renderRoot);
  }

  async focusFilterBox(): Promise<void> {
    await this.updateComplete;
    await this.renderRoot.querySelector<TreeFilterBox>('tree-filter-box')?.focusInput();
  }

  private get rows(): TagRow[] {
    const m = this.rowsMemo;
    if (m && m.roots === this.roots && m.expanded === this.expanded && m.query === this.query && m.reveal === this.revealVersion) return m.rows;
    const rows = this.flattenRows();
    this.rowsMemo = { roots: this.roots, expanded: this.expanded, query: this.query, reveal: this.revealVersion, rows };
    return rows;
  }

  private flattenRows(): TagRow[] {
    if (!this.filtering) return flattenTags(this.roots, (id) => this.expanded.has(id), null);
    const r = this.filterResult;
    return flattenTags(this.roots, (id) => this.expanded.has(id) || r.forceExpanded.has(id) || this.revealOpen.has(id), (id) => r.visible.has(id));
  }

  // ---- pointer ----

  tagAtPoint(x: number, y: number): number | null {
    const id = rowDataAt(this.shadowRoot, x, y, 'tagId');
    return id === null ? null : Number(id);
  }

  setFilesDropTarget(id: number | null): void {
    this.filesTarget = id;
  }

  clearContextTarget(): void {
    this.contextId = null;
  }

  private onRowClick(e: MouseEvent, row: TagRow): void {
    if (this.drag.consumeClick()) return;
    const action = rowClick(e, () => this.isDoubleClick(String(row.node.id)), row.hasChildren);
    if (action === 'toggle-selected') this.toggleSelect(row.node.id);
    else if (action === 'toggle-open') this.toggleExpand(row.node.id);
    else this.selectSingle(row.node);
  }

  private onContext(e: MouseEvent, node: TagNode | null): void {
    claimContextMenu(e);
    this.contextId = node?.id ?? null;
    emit(this, 'tag-context-menu', { x: e.clientX, y: e.clientY, source: node ? 'row' : 'blank', tagId: node?.id ?? null,
      tagName: node?.label ?? '', tagColor: node ? inheritedColor(node) : null });
  }

  private async moveTag(node: TagNode, target: TagNode, mode: DropMode): Promise<void> {
    const plan = planTagMove(this.roots, node, target, mode);
    try {
      const name = await moveTag(node.id, plan.newParentId, plan.newIndex);
      if (typeof name === 'string' && name !== node.label) {
        const parent = plan.newParentId === null ? null : this.byId.get(plan.newParentId);
        const full = parent ? `${tagPath(parent).join(' / ')} / ${name}` : name;
        notify.info(msg(str`重複を避けるため名前を変更しました: ${full}`, { id: 'notifications.renamed-dup' }));
      }
    } catch (e) {
      notify.error(msg(str`移動できませんでした: ${errorText(e)}`, { id: 'notifications.move-error' }));
    }
  }

  // ---- rendering ----

  private countText(n: TagNode) {
    const f = this.facetCounts;
    // The counts name only the tags with hits.
    const hits = f && !f.noSelection && f.tagHits ? (f.tagHits[String(n.id)] ?? 0) : undefined;
    if (hits === undefined) return html`<span class="count">${formatCount(n.count)}</span>`;
    return html`<span class="count ${hits === 0 ? 'zero' : ''}">${formatCount(hits)} / ${formatCount(n.count)}</span>`;
  }

  private renderRow(r: TagRow, index: number, words: string[]) {
    const n = r.node;
    const open = this.expanded.has(n.id) || (this.filtering && (this.filterResult.forceExpanded.has(n.id) || this.revealOpen.has(n.id)));
    const d = this.drag.state;
    const drop = d?.active && d.to?.target.id === n.id ? `drop-${d.to.mode}` : '';
    const label = this.fullPath ? tagPath(n).join(' / ') : n.label;
    return html`<div class="row ${this.selected.has(n.id) ? 'selected' : ''} ${this.contextId === n.id ? 'context' : ''} ${this.filesTarget === n.id ? 'files-target' : ''} ${drop}"
        style=${treeRowBox(index, this.rowHeight, r.depth)} data-tag-id=${n.id} role="treeitem"
        aria-selected=${this.selected.has(n.id)} title=${this.filtering ? msg('フィルタ中は並べ替えできません', { id: 'tree-filter.no-reorder' }) : nothing}
        @click=${(e: MouseEvent) => this.onRowClick(e, r)}
        @contextmenu=${(e: MouseEvent) => this.onContext(e, n)} @pointerdown=${(e: PointerEvent) => !this.filtering && this.drag.press(e, n)}>
      ${treeChevron(r.hasChildren, open, () => this.toggleExpand(n.id),
        open ? msg('折りたたむ', { id: 'tag-tree.collapse-aria' }) : msg('展開', { id: 'tag-tree.expand-aria' }))}
      ${treeOpBadge(this.opIndex, `tag:${n.id}`)}
      <span class="chip" style="--chip-color:${r.color ?? 'var(--fg-muted)'}">${highlightMatches(label, words)}</span>
      ${this.countText(n)}
    </div>`;
  }

  override render() {
    const rows = this.rows;
    const words = this.filtering ? treeFilterHighlightWords(this.query) : [];
    const d = this.drag.state;
    return html`
      ${this.filterOn
        ? html`<tree-filter-box testid="tag-tree-filter" placeholder=${msg('タグ名で絞り込み...', { id: 'tag-tree.filter-placeholder' })}
            @tree-filter-input=${(e: CustomEvent<TreeFilterInputDetail>) => this.filterSwitch.input(e.detail)}></tree-filter-box>`
        : nothing}
      ${!this.loaded || this.roots.length
        ? html`<div class="row no-tag ${this.selected.size === 0 ? 'selected' : ''}" style="height:${this.rowHeight}px"
            @click=${() => this.selected.size && this.clearAll()}>${msg('タグなし', { id: 'tag-tree.no-tag' })}</div>`
        : nothing}
      <div class="scroll" role="tree" @scroll=${(e: Event) => (this.scrollTop = (e.target as HTMLElement).scrollTop)}
        @contextmenu=${(e: MouseEvent) => this.onContext(e, null)}>
        <div class="spacer" style="height:${rows.length * this.rowHeight}px">
          ${drawnTreeRows(rows, this.scrollTop, this.viewport, this.rowHeight, (r, i) => this.renderRow(r, i, words))}
        </div>
      </div>
      ${treeDragGhost(d, d?.item.label)}`;
  }

  static override styles = [treeRowStyles, css`
    .scroll { position: relative; }
    .row.no-tag { position: relative; padding-left: 24px; color: var(--fg-muted); }
    .row.drop-into, .row.files-target { outline: 1px solid var(--accent); outline-offset: -1px; background: var(--accent-soft, var(--bg-selected)); }
    .chip {
      min-width: 0; overflow: hidden; text-overflow: ellipsis; padding: 0 7px; border-radius: 9px; line-height: 1.5;
      border: 1px solid color-mix(in srgb, var(--chip-color) 60%, transparent); background: color-mix(in srgb, var(--chip-color) 18%, transparent);
    }
    .count { margin-left: auto; flex: none; color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); font-variant-numeric: tabular-nums; }
    .count.zero { opacity: 0.45; }
  `];
}
customElements.define('tag-tree', TagTree);
