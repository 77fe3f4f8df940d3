// The tag menu of a set of sounds: every tag with a check when all of them
// carry it; choosing toggles it for all (attaching replaces the tag's lineage
// on those files), plus new tag and remove all.
import { msg, str } from '@lit/localize';
import { errorText, listen } from '../bridge/bridge';
import { getFilesMetadataBatch } from '../bridge/file-commands';
import { clearFileTags, createTag, getTagTree, setFileTag } from '../bridge/tag-commands';
import type { MenuItem } from '../menus/ov-context-menu';
import { convertTags, descendantIds, indexTags, inheritedColor, tagPath, type TagNode } from '../trees/tag-tree-model';
import { openTagCreateDialog } from './ov-tag-create-dialog';
import { tagIcon } from '../trees/tree-icons';
import { libraryFailureText } from '../core/library-failure';

export interface TagTarget {
  libraryId: number;
  fileId: number;
  ordinal: number;
}

export type SelectOutcome = 'close' | 'refresh' | 'none';

export class TagAssignMenu {
  private roots: TagNode[] = [];
  private byId = new Map<number, TagNode>();
  counts = new Map<number, number>();
  private stop: (() => void) | null = null;
  private disposed = false;

  constructor(
    private readonly targets: TagTarget[],
    private readonly indexGeneration: number | null,
    private readonly onToast: (message: string) => void,
    private readonly onExternalChange?: () => void,
    private readonly fullPath = false,
  ) {}

  private get keys() {
    return this.targets.map((t) => ({ libraryId: t.libraryId, fileId: t.fileId }));
  }

  private async read(): Promise<void> {
    const [tree, meta] = await Promise.all([
      getTagTree(),
      getFilesMetadataBatch<{ tagIds?: number[] }>(this.keys),
    ]);
    this.roots = convertTags(tree ?? []);
    this.byId = indexTags(this.roots);
    const counts = new Map<number, number>();
    for (const m of meta ?? []) for (const id of new Set(m?.tagIds ?? [])) counts.set(id, (counts.get(id) ?? 0) + 1);
    this.counts = counts;
  }

  async load(): Promise<void> {
    await this.read();
    if (this.onExternalChange && !this.stop && !this.disposed) {
      this.stop = listen<{ domains?: string[] }>('data-changed', (p) => {
        if (this.disposed || !(p?.domains ?? []).includes('tags')) return;
        this.read().then(() => !this.disposed && this.onExternalChange?.(), () => {});
      });
    }
  }

  // `after` receives what a choice asks of the open menu.
  buildItems(after: (o: SelectOutcome) => void = () => {}): MenuItem[] {
    const run = (id: string) => () => void this.handleSelect(id, () => after('refresh')).then(after);
    const all = this.targets.length;
    const item = (t: TagNode, first: boolean): MenuItem => ({
      label: this.fullPath ? tagPath(t).join(' / ') : t.label, testid: `tagedit:tag:${t.id}`, badge: { color: inheritedColor(t) },
      checked: all > 0 && this.counts.get(t.id) === all, keepOpen: true, separatorBefore: first,
      action: run(`tagedit:tag:${t.id}`),
      submenu: t.children?.length ? t.children.map((c) => item(c, false)) : undefined,
    });
    return [
      { label: msg('新規タグ...', { id: 'tag-menu.new' }), testid: 'tagedit:new', icon: tagIcon(), action: run('tagedit:new') },
      { label: msg('すべてのタグを外す', { id: 'tag-menu.detach-all' }), testid: 'tagedit:detach-all', keepOpen: true,
        action: run('tagedit:detach-all') },
      ...this.roots.map((t, i) => item(t, i === 0)),
    ];
  }

  // `shown` is called once the marks changed locally, before the native side answers.
  async handleSelect(id: string, shown: () => void = () => {}): Promise<SelectOutcome> {
    if (id === 'tagedit:new') {
      const r = await openTagCreateDialog({ preselectParentId: null });
      if (!r) return 'close';
      try {
        const created = await createTag<{ id: number }>(r.name, r.parentId);
        if (this.targets.length) await setFileTag(this.targets, created.id, true, this.indexGeneration ?? 0);
      } catch {
        this.onToast(msg('タグを作成できませんでした', { id: 'tag-menu.create-failed' }));
      }
      return 'close';
    }
    if (id === 'tagedit:detach-all') {
      try {
        await clearFileTags(this.targets, this.indexGeneration ?? 0);
        this.counts = new Map();
      } catch {
        this.onToast(msg('タグを外せませんでした', { id: 'tag-menu.detach-failed' }));
      }
      return 'refresh';
    }
    const tagId = Number(id.replace(/^tagedit:tag:/, ''));
    if (!id.startsWith('tagedit:tag:') || !Number.isInteger(tagId)) return 'none';
    const all = this.targets.length;
    const attach = (this.counts.get(tagId) ?? 0) < all;
    const before = new Map(this.counts);
    this.counts.set(tagId, attach ? all : 0);
    const node = this.byId.get(tagId);
    if (attach && node) {
      for (let p = node.parent; p; p = p.parent) this.counts.set(p.id, 0);
      for (const d of descendantIds(node)) this.counts.set(d, 0);
    }
    shown();
    try {
      const r = await setFileTag(this.targets, tagId, attach, this.indexGeneration ?? 0);
      if (r?.failedLibraryIds?.length) {
        this.onToast(r.failedCause
          ? msg(str`一部のライブラリでタグを更新できませんでした: ${libraryFailureText(r.failedCause)}`, { id: 'tag-menu.partial-failed-why' })
          : msg('一部のライブラリでタグを更新できませんでした', { id: 'tag-menu.partial-failed' }));
        // The marks follow what was stored, not what was asked.
        await this.read().catch(() => { this.counts = before; });
      }
    } catch (e) {
      this.counts = before;
      console.warn(`set_file_tag: ${errorText(e)}`);
      this.onToast(msg('タグを更新できませんでした', { id: 'tag-menu.toggle-failed' }));
    }
    return 'refresh';
  }

  dispose(): void {
    this.disposed = true;
    this.stop?.();
    this.stop = null;
  }
}
