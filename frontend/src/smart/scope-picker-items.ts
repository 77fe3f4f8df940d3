// The smart editor's ▦ picker over the library and tag trees, a level at a
// time: one small object per folder or tag, whose check, choice and submenu
// are methods of its class, so a level of 45,000 subfolders costs one object
// apiece and no closures. Whether an item is chosen is read as it is drawn.
import type { MenuItem } from '../menus/ov-context-menu';
import type { FolderNode, ScopeRef, TagNode } from './smart-scope';

export interface ScopePicks {
  isChosen(kind: ScopeRef['kind'], id: number): boolean;
  toggle(ref: ScopeRef): void;
  isTagChosen(id: number): boolean;
  toggleTag(id: number): void;
}

class FolderItem implements MenuItem {
  readonly keepOpen = true;
  constructor(private readonly picks: ScopePicks, private readonly node: FolderNode & { dirId: number },
    private readonly libraryId: number) {}

  get label(): string {
    return this.node.name;
  }

  isChecked(): boolean {
    return this.picks.isChosen('dir', this.node.dirId);
  }

  action(): void {
    this.picks.toggle({ kind: 'dir', id: this.node.dirId, libraryId: this.libraryId });
  }

  get lazySubmenu(): (() => MenuItem[]) | undefined {
    return this.node.children?.length ? this.subfolders : undefined;
  }

  private subfolders(): MenuItem[] {
    return folderItems(this.picks, this.node.children ?? [], this.libraryId);
  }
}

// A library's folders at one level; a folder the index does not know is not
// offered, its subfolders are, in its place.
export function folderItems(picks: ScopePicks, nodes: readonly FolderNode[], libraryId: number, out: MenuItem[] = []): MenuItem[] {
  for (const n of nodes) {
    if (n.dirId === null || n.dirId === undefined) folderItems(picks, n.children ?? [], libraryId, out);
    else out.push(new FolderItem(picks, n as FolderNode & { dirId: number }, libraryId));
  }
  return out;
}

class TagItem implements MenuItem {
  readonly keepOpen = true;
  constructor(private readonly picks: ScopePicks, private readonly node: TagNode) {}

  get label(): string {
    return this.node.name;
  }

  isChecked(): boolean {
    return this.picks.isTagChosen(this.node.id);
  }

  action(): void {
    this.picks.toggleTag(this.node.id);
  }

  get lazySubmenu(): (() => MenuItem[]) | undefined {
    return this.node.children?.length ? this.children : undefined;
  }

  private children(): MenuItem[] {
    return tagItems(this.picks, this.node.children ?? []);
  }
}

// The tags at one level of the tag tree.
export function tagItems(picks: ScopePicks, nodes: readonly TagNode[]): MenuItem[] {
  return nodes.map((t) => new TagItem(picks, t));
}
