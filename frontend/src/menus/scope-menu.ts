// The search scope menu (the scope shortcut): the library tree's nodes and,
// when tags are offered, the tags, each a check that toggles that node in the
// scope. The menu stays open and redraws itself after every choice.
import { msg } from '@lit/localize';
import { FEATURES } from '../core/features';
import type { LibraryTree } from '../trees/library-tree';
import type { TagTree } from '../trees/tag-tree';
import type { TagNode } from '../trees/tag-tree-model';
import { OvContextMenu, type MenuItem } from './ov-context-menu';

export interface ScopeMenuHost {
  libraryTree(): LibraryTree | null;
  tagTree(): TagTree | null;
  selectedTagIds(): number[];
}

let menu: OvContextMenu | null = null;

function tagEntries(roots: readonly TagNode[], selected: ReadonlySet<number>, toggle: (id: number) => void): MenuItem[] {
  const out: MenuItem[] = [];
  const walk = (nodes: readonly TagNode[], depth: number) => nodes.forEach((t) => {
    out.push({ label: t.label, checked: selected.has(t.id), indent: depth, keepOpen: true, testid: `scope-tag:${t.id}`, action: () => toggle(t.id) });
    walk(t.children ?? [], depth + 1);
  });
  walk(roots, 0);
  return out;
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
      submenu: libs.map((e) => ({ label: e.label, checked: e.checked, disabled: e.disabled, indent: e.depth, keepOpen: true, testid: e.id,
        action: () => {
          host.libraryTree()?.applyScopeMenuSelection(e.id);
          redraw();
        } })),
    }];
    const tags = host.tagTree();
    if (FEATURES.tags && tags) {
      const children = tagEntries(tags.roots, new Set(host.selectedTagIds()), (id) => {
        tags.toggleScopeTag(id);
        redraw();
      });
      items.push({ label: msg('タグ', { id: 'app-shell.scope.tags' }), testid: 'scope-root-tag', disabled: !children.length, submenu: children });
    }
    return items;
  };
  el.show(build(), x, y);
}
