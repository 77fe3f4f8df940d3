// The search scope menu (the scope shortcut): the library tree's levels and,
// when tags are offered, the tags, as nested submenus of checks that toggle
// their node in the scope. The menu stays open and redraws after every choice.
import { msg } from '@lit/localize';
import { FEATURES } from '../core/features';
import { buildTagScopeItems, type LibraryScopeItem, type TagScopeItem } from '../scope/scope-menu-items';
import type { LibraryTree } from '../trees/library-tree';
import { collectionIcon, folderIcon } from '../trees/tree-icons';
import type { TagTree } from '../trees/tag-tree';
import { OvContextMenu, type MenuItem } from './ov-context-menu';

export interface ScopeMenuHost {
  libraryTree(): LibraryTree | null;
  tagTree(): TagTree | null;
  selectedTagIds(): number[];
  // Tags are named by their whole path, as the layout shows them.
  tagFullPath(): boolean;
}

let menu: OvContextMenu | null = null;

function libraryMenuItem(item: LibraryScopeItem, choose: (id: string) => void): MenuItem {
  return {
    label: item.label, testid: item.id, icon: item.icon === 'library' ? collectionIcon() : folderIcon(), colorMark: item.colorMark,
    checked: item.selectable ? item.checked : undefined, disabled: item.disabled, keepOpen: true,
    action: item.selectable ? () => choose(item.id) : undefined,
    submenu: item.children?.map((c) => libraryMenuItem(c, choose)),
  };
}

function tagMenuItem(item: TagScopeItem, toggle: (id: number) => void): MenuItem {
  return {
    label: item.label, testid: item.id, badge: { color: item.badgeColor }, checked: item.checked, keepOpen: true,
    action: () => toggle(item.tagId), submenu: item.children?.map((c) => tagMenuItem(c, toggle)),
  };
}

export function openScopeMenu(host: ScopeMenuHost, x: number, y: number): void {
  if (!menu || !menu.isConnected) {
    menu = document.createElement('ov-context-menu') as OvContextMenu;
    menu.classList.add('scope-menu');
    document.body.append(menu);
  }
  const el = menu;
  const redraw = () => {
    // The trees answer with the new selection on their next update.
    void Promise.all([host.libraryTree()?.updateComplete, host.tagTree()?.updateComplete]).then(() => {
      if (el.open) el.show(build(), el.x, el.y);
    });
  };
  const build = (): MenuItem[] => {
    const libs = host.libraryTree()?.buildScopeMenuItems() ?? [];
    const items: MenuItem[] = [{
      label: msg('ライブラリ', { id: 'app-shell.scope.libraries' }), testid: 'scope-root-lib', disabled: !libs.length,
      submenu: libs.map((e) => libraryMenuItem(e, (id) => {
        host.libraryTree()?.applyScopeMenuSelection(id);
        redraw();
      })),
    }];
    const tags = host.tagTree();
    if (FEATURES.tags && tags) {
      const children = buildTagScopeItems(tags.roots, new Set(host.selectedTagIds()), host.tagFullPath()).map((t) => tagMenuItem(t, (id) => {
        tags.toggleScopeTag(id);
        redraw();
      }));
      items.push({ label: msg('タグ', { id: 'app-shell.scope.tags' }), testid: 'scope-root-tag', disabled: !children.length, submenu: children });
    }
    return items;
  };
  el.show(build(), x, y);
}
