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

// The popup's record of an item: the item itself read through the class's
// getters, with its submenu made when first needed. A level of 45,000
// folders costs one small record apiece, with no property defined on each.
class ItemRecord implements MenuRecord {
  constructor(private readonly source: MenuItem, private made: MenuRecord[] | undefined, readonly selectableBranch: boolean) {}

  get id(): string {
    return this.source.testid ?? '';
  }
  get label(): string {
    return this.source.label;
  }
  // Called as the item's own, whichever way it was written.
  get action(): (() => void) | undefined {
    const { source } = this;
    return source.action && (() => source.action!());
  }
  get disabled(): boolean | undefined {
    return this.source.disabled;
  }
  get checked(): boolean | undefined {
    return this.source.isChecked ? this.source.isChecked() : this.source.checked;
  }
  get separatorBefore(): boolean | undefined {
    return this.source.separatorBefore;
  }
  get swatch(): string | undefined {
    return this.source.swatch;
  }
  get testid(): string | undefined {
    return this.source.testid;
  }
  get keepOpen(): boolean | undefined {
    return this.source.keepOpen;
  }
  get indent(): number | undefined {
    return this.source.indent;
  }
  get shortcut(): string | undefined {
    return this.source.shortcut;
  }
  get icon(): unknown {
    return this.source.icon;
  }
  get colorMark(): string | null | undefined {
    return this.source.colorMark;
  }
  get badge(): { color: string | null } | undefined {
    return this.source.badge;
  }
  get danger(): boolean | undefined {
    return this.source.danger;
  }
  get children(): MenuRecord[] | undefined {
    return (this.made ??= this.source.lazySubmenu?.().map(record));
  }
}

// A branch with an action of its own is chosen like any item, unless it stays open.
function record(item: MenuItem): MenuRecord {
  if (!item.lazySubmenu || (item.action && !item.keepOpen)) {
    const children = (item.submenu ?? item.lazySubmenu?.())?.map(record);
    return new ItemRecord(item, children, !!children?.length && !!item.action && !item.keepOpen);
  }
  return new ItemRecord(item, undefined, false);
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
