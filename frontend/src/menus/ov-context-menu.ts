// A context menu at a point, for owners that give each item its own action:
// the one popup menu (`ov-menu`) with its submenus, keys, icons, colour
// marks, badges and danger styling, filled from items that carry closures
// and are shown again in place while open.
import { OvMenu } from '../controls/ov-menu';
import type { MenuItem as MenuRecord } from '../controls/menu-model';

export interface MenuItem {
  label: string;
  action?: () => void;
  disabled?: boolean;
  checked?: boolean;
  // In place of `checked`: read each time the item is drawn, so a choice
  // among 45,000 folders is shown by drawing the rows in view again
  // (`redraw`), not by making the items again.
  isChecked?: () => boolean;
  separatorBefore?: boolean;
  swatch?: string;
  submenu?: MenuItem[];
  // A submenu made only once the menu needs it (the item drawn, or opened):
  // a tree of 45,000 folders is made a level at a time, as it is looked at.
  lazySubmenu?: () => MenuItem[];
  testid?: string;
  // The menu stays open after the action; its owner shows the rebuilt items.
  // A branch that also has an action runs it and opens its submenu.
  keepOpen?: boolean;
  indent?: number;
  // The key that does the same, shown at the right.
  shortcut?: string;
  icon?: unknown;
  colorMark?: string | null;
  // The label drawn as a tag chip of that colour.
  badge?: { color: string | null };
  danger?: boolean;
}

// A branch with an action of its own is chosen like any item, unless it stays open.
function record(item: MenuItem): MenuRecord {
  const { submenu, lazySubmenu, isChecked, ...rest } = item;
  if (!lazySubmenu || (item.action && !item.keepOpen)) {
    const children = (submenu ?? lazySubmenu?.())?.map(record);
    return live({ ...rest, id: item.testid ?? '', children, selectableBranch: !!children?.length && !!item.action && !item.keepOpen }, isChecked);
  }
  const out: MenuRecord = live({ ...rest, id: item.testid ?? '', selectableBranch: false }, isChecked);
  let children: MenuRecord[] | null = null;
  Object.defineProperty(out, 'children', { enumerable: true, get: () => (children ??= lazySubmenu().map(record)) });
  return out;
}

function live(out: MenuRecord, isChecked: (() => boolean) | undefined): MenuRecord {
  if (isChecked) Object.defineProperty(out, 'checked', { enumerable: true, get: isChecked });
  return out;
}

export class OvContextMenu extends OvMenu {
  // Where the menu was last opened.
  x = 0;
  y = 0;

  // Opens the menu at (x, y); an open menu takes the new items in place.
  show(items: MenuItem[], x: number, y: number): void {
    const records = items.map(record);
    if (this.open) {
      this.refresh(records);
      return;
    }
    this.x = x;
    this.y = y;
    this.openAt(x, y, records);
  }

  // The open levels' rows in view drawn again, their live checks read anew.
  redraw(): void {
    this.requestUpdate();
  }

  // Its owner's closing handlers run when the owner leaves the page with it.
  override disconnectedCallback(): void {
    this.close();
    super.disconnectedCallback();
  }
}
customElements.define('ov-context-menu', OvContextMenu);
