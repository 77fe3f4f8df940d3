// The library tree of the left pane: organizing folders, libraries and each
// library's folders as one tree drawn in visible rows only. Choosing nodes
// sets the search scope; libraries and organizing folders move by dragging.
// The shell owns the selection and the expanded sets; the tree reports.
import { css, html, LitElement, nothing, unsafeCSS } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText, invoke } from '../bridge/bridge';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { notify } from '../core/notify';
import { treeRowHeight, visibleRowWindow } from '../core/display-scale';
import { toggleScopeRef, type ScopeRef } from '../smart/smart-scope';
import {
  buildLibraryNodes, expandKeyOf, filterLibraryNodes, flattenLibraryRows, isOpen, libDropMode, libDropValid, libraryIdsBelow, nodeCount,
  planLibraryMove, type FolderNodeDto, type LibNode, type LibraryDto, type LibRow, type OrgFolderDto,
} from './library-tree-model';
import { hasTreeFilter, highlightMatches, HIT_MARK_CSS, joinTooltip, makeDoubleClickDetector, parseTreeFilter, treeFilterHighlightWords, type TreeFilterQuery } from './tree-filter';
import { TreeDrag } from './tree-drag';
import { collectionIcon, folderIcon } from './tree-icons';
import './tree-filter-box';
import type { TreeFilterBox, TreeFilterInputDetail } from './tree-filter-box';
import { syncAnimation } from '../core/sync-animation';

export interface Expanded {
  libs: number[];
  folders: string[];
  orgs?: number[];
}

export interface ScanProgressRecord {
  libraryId: number;
  phase: string;
  processed: number;
  total: number;
}

const refOf = (n: LibNode): ScopeRef | null => {
  if (n.kind === 'lib') return { kind: 'lib', id: n.library.id, libraryId: n.library.id };
  if (n.kind === 'org') return { kind: 'org', id: n.folder.id, libraryId: null };
  return n.node.dirId === null ? null : { kind: 'dir', id: n.node.dirId, libraryId: n.libraryId };
};
const refKey = (r: ScopeRef) => `${r.kind}:${r.id}`;

export class LibraryTree extends LitElement {
  static override properties = {
    selection: { attribute: false },
    expanded: { attribute: false },
    progress: { attribute: false },
    rowScale: { type: Number, attribute: 'row-scale' },
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    libraries: { state: true },
    orgs: { state: true },
    trees: { state: true },
    query: { state: true },
    scrollTop: { state: true },
    viewport: { state: true },
    loaded: { state: true },
    contextKey: { state: true },
  };
  declare selection: ScopeRef[];
  declare expanded: Expanded;
  declare progress: Map<number, ScanProgressRecord>;
  declare rowScale: number;
  declare filterOn: boolean;
  declare filterText: string;
  declare libraries: LibraryDto[];
  declare orgs: OrgFolderDto[];
  declare trees: Map<number, FolderNodeDto[]>;
  declare query: TreeFilterQuery;
  declare scrollTop: number;
  declare viewport: number;
  declare loaded: boolean;
  declare contextKey: string | null;

  private loadRun = 0;
  private queryText = '';
  private stashed: TreeFilterQuery = { orGroups: [] };
  private stashedText = '';
  private filterTaken = false;
  private typed = false;
  private resizer: ResizeObserver | null = null;
  private isDoubleClick = makeDoubleClickDetector();
  private drag = new TreeDrag<LibNode>(this, {
    kind: (n) => (n.kind === 'org' ? 'organizingFolder' : 'libraryNode'),
    scroller: () => this.scroller,
    targetAt: (x, y, dragged) => {
      const row = this.rowAt(x, y);
      if (!row || !libDropValid(dragged, row.node)) return null;
      const el = this.renderRoot.querySelector<HTMLElement>(`[data-key="${CSS.escape(row.node.key)}"]`)!.getBoundingClientRect();
      const mode = libDropMode(row.node, (y - el.top) / Math.max(1, el.height));
      return mode ? { target: row.node, mode } : null;
    },
    drop: (dragged, to) => void this.move(dragged, to.target, to.mode),
  });

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.selection = [];
    this.expanded = { libs: [], folders: [] };
    this.progress = new Map();
    this.rowScale = 100;
    this.filterOn = false;
    this.filterText = '';
    this.libraries = [];
    this.orgs = [];
    this.trees = new Map();
    this.query = { orGroups: [] };
    this.scrollTop = 0;
    this.viewport = 400;
    this.loaded = false;
    this.contextKey = null;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    void this.refresh();
  }

  override firstUpdated(): void {
    const s = this.scroller;
    if (!s) return;
    this.resizer = new ResizeObserver(() => (this.viewport = s.clientHeight));
    this.resizer.observe(s);
  }

  override disconnectedCallback(): void {
    this.resizer?.disconnect();
    this.resizer = null;
    super.disconnectedCallback();
  }

  private get scroller(): HTMLElement | null {
    return this.renderRoot.querySelector('.scroll');
  }

  // A newer refresh wins; an older one that finishes later is dropped.
  async refresh(): Promise<void> {
    const run = ++this.loadRun;
    let libs: LibraryDto[];
    let orgs: OrgFolderDto[];
    try {
      [libs, orgs] = await Promise.all([invoke<LibraryDto[]>('list_libraries'), invoke<OrgFolderDto[]>('get_organizing_tree').catch(() => [])]);
    } catch (e) {
      if (run === this.loadRun) notify.error(msg(str`ライブラリ一覧を読み込めませんでした: ${errorText(e)}`, { id: 'notifications.library-list-error' }));
      return;
    }
    const trees = new Map<number, FolderNodeDto[]>();
    await Promise.all((libs ?? []).map(async (l) => {
      trees.set(l.id, (await invoke<FolderNodeDto[]>('get_folder_tree', { libraryId: l.id }).catch(() => [])) ?? []);
    }));
    if (run !== this.loadRun) return;
    this.libraries = libs ?? [];
    this.orgs = orgs ?? [];
    this.trees = trees;
    this.loaded = true;
    emit(this, 'libraries-changed');
  }

  private rootsMemo: { orgs: unknown; libs: unknown; trees: unknown; roots: LibNode[] } | null = null;
  private filterMemo: { roots: LibNode[]; query: TreeFilterQuery; result: ReturnType<typeof filterLibraryNodes> } | null = null;

  // Rebuilt only when the lists themselves are replaced.
  private get roots(): LibNode[] {
    const m = this.rootsMemo;
    if (m && m.orgs === this.orgs && m.libs === this.libraries && m.trees === this.trees) return m.roots;
    const roots = buildLibraryNodes(this.orgs, this.libraries, this.trees);
    this.rootsMemo = { orgs: this.orgs, libs: this.libraries, trees: this.trees, roots };
    return roots;
  }

  private filtered(roots: LibNode[]) {
    const m = this.filterMemo;
    if (m && m.roots === roots && m.query === this.query) return m.result;
    const result = filterLibraryNodes(roots, this.query);
    this.filterMemo = { roots, query: this.query, result };
    return result;
  }

  private get filtering(): boolean {
    return hasTreeFilter(this.query);
  }

  private rowsOf(roots: LibNode[]): LibRow[] {
    const exp = { libs: new Set(this.expanded.libs), folders: new Set(this.expanded.folders), orgs: new Set(this.expanded.orgs ?? []) };
    if (!this.filtering) return flattenLibraryRows(roots, (n) => isOpen(n, exp), null);
    const r = this.filtered(roots);
    return flattenLibraryRows(roots, (n) => r.forceExpanded.has(n.key) || isOpen(n, exp), (k) => r.visible.has(k));
  }

  // ---- filter ----

  private setQuery(q: TreeFilterQuery, text: string): void {
    this.query = q;
    this.queryText = text;
  }

  override willUpdate(changed: Map<string, unknown>): void {
    const switching = changed.has('filterOn') && changed.get('filterOn') !== undefined;
    if (changed.has('filterText') && !this.filterTaken && !this.typed && this.filterText) {
      this.filterTaken = true;
      this.stashed = parseTreeFilter(this.filterText);
      this.stashedText = this.filterText;
      if (this.filterOn && !switching) this.setQuery(this.stashed, this.stashedText);
    }
    if (switching) {
      if (this.filterOn) {
        if (hasTreeFilter(this.stashed)) this.setQuery(this.stashed, this.stashedText);
      } else {
        this.stashed = this.query;
        this.stashedText = this.queryText;
        this.setQuery({ orGroups: [] }, '');
      }
    }
  }

  override updated(): void {
    const box = this.renderRoot.querySelector<TreeFilterBox>('tree-filter-box');
    if (box && box.currentValue !== this.queryText) box.setValue(this.queryText);
  }

  async focusFilterBox(): Promise<void> {
    await this.updateComplete;
    await this.renderRoot.querySelector<TreeFilterBox>('tree-filter-box')?.focusInput();
  }

  // ---- selection and expansion ----

  private describe(refs: ScopeRef[], roots: LibNode[]) {
    const byRef = new Map<string, LibNode>();
    const walk = (nodes: LibNode[]) => nodes.forEach((n) => {
      const r = refOf(n);
      if (r) byRef.set(refKey(r), n);
      walk(n.children);
    });
    walk(roots);
    return refs.flatMap((ref) => {
      const n = byRef.get(refKey(ref));
      if (!n) return [];
      const own = n.kind === 'org' ? n.folder.color ?? null : n.kind === 'lib' ? n.library.color ?? null : n.node.color ?? null;
      return [{ ref, name: n.name, color: own, effectiveColor: own, libraryIds: libraryIdsBelow(n), ...(n.kind === 'dir' ? { path: n.node.path } : {}) }];
    });
  }

  private select(refs: ScopeRef[], removal: boolean): void {
    emit(this, 'scope-selection-changed', { nodes: this.describe(refs, this.roots), userInitiated: true, removal });
  }

  private toggleOpen(n: LibNode): void {
    const libs = new Set(this.expanded.libs);
    const folders = new Set(this.expanded.folders);
    const orgs = new Set(this.expanded.orgs ?? []);
    const flip = <K>(s: Set<K>, k: K) => (s.has(k) ? s.delete(k) : s.add(k));
    if (this.filtering && this.filtered(this.roots).forceExpanded.has(n.key)) return;
    if (n.kind === 'lib') flip(libs, n.library.id);
    else if (n.kind === 'org') flip(orgs, n.folder.id);
    else flip(folders, expandKeyOf(n.libraryId, n.node.path));
    emit(this, 'expand-changed', { libs: [...libs], folders: [...folders], orgs: [...orgs] });
  }

  private onRowClick(e: MouseEvent, row: LibRow): void {
    if (this.drag.consumeClick()) return;
    const ref = refOf(row.node);
    if (!ref) {
      if (row.hasChildren) this.toggleOpen(row.node);
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      const had = this.selection.some((r) => refKey(r) === refKey(ref));
      this.select(toggleScopeRef(this.selection, ref, this.trees), had);
      return;
    }
    if (this.isDoubleClick(row.node.key) && row.hasChildren) {
      this.toggleOpen(row.node);
      return;
    }
    this.select([ref], false);
  }

  private rowAt(x: number, y: number): LibRow | null {
    for (const el of this.shadowRoot?.elementsFromPoint(x, y) ?? []) {
      const key = ((el as HTMLElement).closest?.('[data-key]') as HTMLElement | null)?.dataset.key;
      if (key) return this.rowsOf(this.roots).find((r) => r.node.key === key) ?? null;
    }
    return null;
  }

  private onContext(e: MouseEvent, n: LibNode | null): void {
    e.preventDefault();
    e.stopPropagation();
    this.contextKey = n?.key ?? null;
    const target = !n ? null : n.kind === 'lib' ? { kind: 'library', libraryId: n.library.id, name: n.name, color: n.library.color ?? null }
      : n.kind === 'org' ? { kind: 'folder', folderId: n.folder.id, name: n.name, color: n.folder.color ?? null }
      : { kind: 'subfolder', libraryId: n.libraryId, dirId: n.node.dirId, path: n.node.path, name: n.name, color: n.node.color ?? null };
    emit(this, 'library-context-menu', { x: e.clientX, y: e.clientY, source: n ? 'row' : 'blank', target });
  }

  libraryIdsOfFolder(folderId: number): number[] {
    const find = (nodes: LibNode[]): LibNode | null => {
      for (const n of nodes) {
        if (n.kind === 'org' && n.folder.id === folderId) return n;
        const hit = n.kind === 'org' ? find(n.children) : null;
        if (hit) return hit;
      }
      return null;
    };
    const n = find(this.roots);
    return n ? libraryIdsBelow(n) : [];
  }

  clearContextTarget(): void {
    this.contextKey = null;
  }

  private async move(dragged: LibNode, target: LibNode, mode: 'before' | 'after' | 'into'): Promise<void> {
    const plan = planLibraryMove(this.roots, dragged, target, mode);
    const id = dragged.kind === 'lib' ? dragged.library.id : dragged.kind === 'org' ? dragged.folder.id : -1;
    try {
      const renamed = await invoke<string | null>('move_tree_node', { kind: dragged.kind === 'lib' ? 'library' : 'folder', id, ...plan });
      if (typeof renamed === 'string') notify.info(msg(str`重複を避けるため名前を変更しました: ${renamed}`, { id: 'notifications.renamed-dup' }));
    } catch (e) {
      notify.error(msg(str`移動できませんでした: ${errorText(e)}`, { id: 'notifications.move-error' }));
      return;
    }
    await this.refresh();
  }

  // ---- rendering ----

  private status(libraryId: number): string | null {
    const p = this.progress.get(libraryId);
    if (!p) return null;
    const counts = p.total > 0 ? `... ( ${formatCount(p.processed)} / ${formatCount(p.total)} )` : '...';
    switch (p.phase) {
      case 'queued': return msg('スキャン待ち', { id: 'library-tree.phase-queued' });
      case 'scanning': return `${msg('ファイルをスキャン中', { id: 'library-tree.phase-scanning' })}${counts}`;
      case 'analyzing': return `${msg('メタデータを取得中', { id: 'library-tree.phase-analyzing' })}${counts}`;
      case 'rebuilding': return msg('インデックスを作成中...', { id: 'library-tree.phase-rebuilding' });
      default: return null;
    }
  }

  private renderRow(row: LibRow, index: number, words: string[], selected: Set<string>, h: number) {
    const n = row.node;
    const ref = refOf(n);
    const lib = n.kind === 'lib' ? n.library : n.kind === 'dir' ? this.libraries.find((l) => l.id === n.libraryId) : undefined;
    const color = n.kind === 'org' ? n.folder.color : n.kind === 'lib' ? n.library.color : n.node.color;
    const status = n.kind === 'lib' ? this.status(n.library.id) : null;
    const busy = lib ? this.progress.has(lib.id) : false;
    const tip = n.kind === 'lib' ? n.library.displayPath ?? n.library.rootPath : n.kind === 'dir' ? `${lib?.rootPath ?? ''}/${n.node.path}` : n.name;
    const drop = this.drag.state?.active && this.drag.state.to?.target.key === n.key ? `drop-${this.drag.state.to.mode}` : '';
    return html`<div class="row ${ref && selected.has(refKey(ref)) ? 'selected' : ''} ${this.contextKey === n.key ? 'context' : ''} ${drop}"
        style="top:${index * h}px;height:${h}px;padding-left:${6 + row.depth * 12}px" data-key=${n.key} role="treeitem"
        title=${this.filtering ? joinTooltip(tip, msg('フィルタ中は並べ替えできません', { id: 'tree-filter.no-reorder' })) : tip}
        @click=${(e: MouseEvent) => this.onRowClick(e, row)} @contextmenu=${(e: MouseEvent) => this.onContext(e, n)}
        @pointerdown=${(e: PointerEvent) => !this.filtering && n.kind !== 'dir' && this.drag.press(e, n)}>
      <button class="chev ${row.hasChildren ? '' : 'hidden'}" tabindex="-1" @click=${(e: Event) => { e.stopPropagation(); this.toggleOpen(n); }}>${row.open ? '▾' : '▸'}</button>
      <span class="icon" style=${color && color !== 'transparent' ? `color:${color}` : ''}>${n.kind === 'lib' ? collectionIcon() : folderIcon()}</span>
      ${busy ? html`<span class="lamp" ${syncAnimation('lamp')}></span>` : nothing}
      <span class="name">${highlightMatches(n.name, words)}</span>
      ${status
        ? html`<span class="status">${status}</span><button class="cancel" aria-label=${msg('スキャンをキャンセル', { id: 'library-tree.scan-cancel-aria' })}
            title=${msg('スキャンをキャンセル', { id: 'library-tree.scan-cancel-title' })}
            @click=${(e: Event) => { e.stopPropagation(); void this.cancelScan((n as { library: LibraryDto }).library.id); }}>×</button>`
        : n.kind === 'lib' && n.library.rootMissing
          ? html`<span class="warn" title=${msg('ルートフォルダが見つかりません。メニューの「ライブラリの場所を確認...」から場所を変更できます', { id: 'library-tree.root-missing-title' })}>⚠</span>`
          : nothing}
      <span class="count">${formatCount(nodeCount(n))}</span>
    </div>`;
  }

  private async cancelScan(libraryId: number): Promise<void> {
    try {
      await invoke('cancel_scan', { libraryId });
    } catch (e) {
      const name = this.libraries.find((l) => l.id === libraryId)?.name ?? '';
      notify.error(msg(str`「${name}」をスキャンできませんでした: ${errorText(e)}`, { id: 'notifications.library-scan-error' }));
    }
  }

  override render() {
    const roots = this.roots;
    const rows = this.rowsOf(roots);
    const h = treeRowHeight(this.rowScale);
    const { start, end } = visibleRowWindow(this.scrollTop, this.viewport, rows.length, { rowHeight: h, headerHeight: 0, overscan: 8 });
    const words = this.filtering ? treeFilterHighlightWords(this.query) : [];
    const selected = new Set(this.selection.map(refKey));
    const empty = this.loaded && !roots.length;
    const total = this.libraries.reduce((s, l) => s + (l.fileCount ?? 0), 0);
    const d = this.drag.state;
    return html`
      ${this.filterOn && !empty
        ? html`<tree-filter-box testid="library-tree-filter" placeholder=${msg('ライブラリやフォルダの名前で絞り込み...', { id: 'library-tree.filter-placeholder' })}
            @tree-filter-input=${(e: CustomEvent<TreeFilterInputDetail>) => { this.typed = true; this.setQuery(e.detail.query, e.detail.text); }}></tree-filter-box>`
        : nothing}
      ${empty ? nothing : html`<div class="row all ${this.selection.length ? '' : 'selected'}" style="height:${h}px" data-key="all"
          @click=${() => this.select([], false)}>
        <span class="name">${msg('すべてのライブラリ', { id: 'library-tree.all-libraries' })}</span><span class="count">${formatCount(total)}</span></div>`}
      <div class="scroll" role="tree" aria-label=${msg('ライブラリツリー', { id: 'library-tree.tree-aria-label' })}
        @scroll=${(e: Event) => (this.scrollTop = (e.target as HTMLElement).scrollTop)} @contextmenu=${(e: MouseEvent) => this.onContext(e, null)}>
        <div class="spacer" style="height:${rows.length * h}px">${rows.slice(start, end).map((r, i) => this.renderRow(r, start + i, words, selected, h))}</div>
      </div>
      ${d?.active
        ? html`<div class="drag-overlay ${d.to ? '' : 'invalid'}"></div>
            <div class="ghost" style="left:${d.x + 12}px;top:${d.y + 12}px">${d.item.kind === 'lib' ? collectionIcon() : folderIcon()} ${d.item.name}</div>`
        : nothing}`;
  }

  static override styles = css`
    :host { display: flex; flex-direction: column; min-height: 0; font-size: calc(13px * var(--text-scale, 1)); color: var(--fg); }
    .scroll { flex: 1; overflow: auto; min-height: 24px; }
    .spacer { position: relative; }
    .row {
      position: absolute; left: 0; right: 0; display: flex; align-items: center; gap: 4px; padding-right: 8px; box-sizing: border-box;
      cursor: default; user-select: none; white-space: nowrap; border-left: 3px solid transparent;
    }
    .row.all { position: relative; padding-left: 24px; }
    .row:hover { background: var(--row-hover-bg, var(--bg-hover)); }
    .row.selected { border-left-color: var(--accent); background: var(--row-selected-bg, var(--bg-selected)); }
    .row.context { outline: 1px solid var(--accent); outline-offset: -1px; }
    .row.drop-before { box-shadow: inset 0 2px 0 var(--accent); }
    .row.drop-after { box-shadow: inset 0 -2px 0 var(--accent); }
    .row.drop-into { outline: 2px solid var(--accent); outline-offset: -2px; }
    .chev { flex: none; width: 14px; border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; font-size: 10px; padding: 0; }
    .chev.hidden { visibility: hidden; }
    .icon { flex: none; display: inline-flex; color: var(--fg-muted); }
    .lamp { flex: none; width: 7px; height: 7px; border-radius: 50%; background: var(--warning); }
    .name { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
    .status { color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); overflow: hidden; text-overflow: ellipsis; }
    .cancel { border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; }
    .warn { color: var(--warning); }
    .count { flex: none; color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); font-variant-numeric: tabular-nums; }
    .drag-overlay { position: fixed; inset: 0; z-index: 900; cursor: grabbing; }
    .drag-overlay.invalid { cursor: not-allowed; }
    .ghost { position: fixed; z-index: 901; pointer-events: none; display: flex; gap: 4px; align-items: center; padding: 2px 8px; border-radius: 4px; background: var(--bg-elevated); border: 1px solid var(--border-strong); }
    ${unsafeCSS(HIT_MARK_CSS)}
  `;
}
customElements.define('library-tree', LibraryTree);
