// How the window names tags outside the tag tree, kept up with the tags:
// after a tag change, at start-up and when tags switch between names and full
// paths, the tag tree reloads, the names, paths and colours are read anew, and
// every tag a chip keeps reads as the tag is now (the selected tags, those the
// shown results were found with, every pin's and every history entry's); a
// deleted tag is left out. The detail panel then reads its tags again and the
// trees' counts are asked again.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { loadTagDisplays, NO_TAG_DISPLAYS, relabelTags, type ShownTag, type TagDisplays } from '../detail/tag-displays';
import type { Layout } from '../layout/schema';
import type { TagTree } from '../trees/tag-tree';

export interface TagDisplaysHost extends ReactiveControllerHost {
  readonly layout: Layout;
  // Something is selected in the list the detail panel shows.
  readonly selection: readonly unknown[];
  readonly detailPanel: { clearDetailCache(): void } | null;
  readonly tagSection: { readonly tree: TagTree | null } | null;
  readonly search: {
    relabelTags(relabel: <T extends ShownTag>(tags: T[]) => T[]): void;
    refreshFacetCounts(): void;
  };
  readonly resultTabs: { relabelTags(relabel: <T extends ShownTag>(tags: T[]) => T[]): void };
}

export class TagDisplaysController implements ReactiveController {
  displays: TagDisplays = NO_TAG_DISPLAYS;
  // Whether the chips were last named by full path; null until the first refresh.
  private fullPath: boolean | null = null;
  // Only the latest refresh applies what it read.
  private turn = 0;

  constructor(private readonly host: TagDisplaysHost) {
    host.addController(this);
  }

  // The switch between names and full paths names every chip again.
  hostUpdate(): void {
    if (this.fullPath !== null && this.fullPath !== this.wantsFullPath()) void this.refresh();
  }

  async refresh(): Promise<void> {
    const turn = ++this.turn;
    this.fullPath = this.wantsFullPath();
    const [read] = await Promise.all([loadTagDisplays(), this.host.tagSection?.tree?.reload()]);
    if (turn !== this.turn) return;
    // A failed read keeps what is shown.
    if (read) {
      this.displays = read;
      const fullPath = this.wantsFullPath();
      this.fullPath = fullPath;
      const relabel = <T extends ShownTag>(tags: T[]) => relabelTags(tags, read, fullPath);
      this.host.search.relabelTags(relabel);
      this.host.resultTabs.relabelTags(relabel);
      this.host.requestUpdate();
      if (this.host.selection.length) this.host.detailPanel?.clearDetailCache();
    }
    this.host.search.refreshFacetCounts();
  }

  // The tags of `ids` the tag tree still has, with their labels and colours
  // of now; null while there is no loaded tag tree to ask.
  tagsAsTreeHasThem(ids: readonly number[]): ShownTag[] | null {
    const tree = this.host.tagSection?.tree;
    return tree?.loaded ? tree.normalizeSelection([...ids]) : null;
  }

  ancestorIdsOf(id: number): number[] {
    return this.host.tagSection?.tree?.ancestorIds(id) ?? [];
  }

  private wantsFullPath(): boolean {
    return this.host.layout.tagFullPath === true;
  }
}
