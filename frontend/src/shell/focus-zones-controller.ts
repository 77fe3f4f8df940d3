// Keeps the keyboard where the user works: the search box or a list. A click
// on a button, a tree row or empty space hands the focus back to the last
// zone, so Space plays and the arrow keys move the list whatever was clicked;
// Tab walks the zones (the two lists too when the centre is split) and stays
// inside an open dialog.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { isModalOpen, whenNoModal } from '../core/modal';
import { tabTarget, type FocusZone } from '../core/focus-zones';
import type { Pane, SplitOrient } from './centre-panes';
import { deepActiveElement, isTextField, nextTabbable, overlayIn } from './focus-walk';

export type Zone = 'search' | 'list';

export interface FocusZonesHost extends ReactiveControllerHost, HTMLElement {
  readonly renderRoot: HTMLElement | DocumentFragment;
  searchBox(): HTMLElement | null;
  // The list keys go to: the shown list, or the active pane's in a split centre.
  activeList(): HTMLElement | null;
  // A split pane's own list; null in mode none or when that pane is not shown.
  paneList(pane: Pane): HTMLElement | null;
  orient(): SplitOrient;
  // A collection pane (open, preview or combined tab) exists.
  collectionPaneShown(): boolean;
}

export class FocusZones implements ReactiveController {
  zone: Zone = 'list';
  // The dialog or popup the focus was last seen in, for Tab to stay inside.
  private overlay: Element | null = null;
  private moving = false;
  private refocusTimer = 0;
  // Waiting for the open dialog or menu to close before the keys follow the active list.
  private afterModal = false;
  private followTimer = 0;

  constructor(private readonly host: FocusZonesHost) {
    host.addController(this);
  }

  // Focus moving between two places inside the window's shadow root never
  // reaches the document (both ends retarget to the shell), so the zones
  // listen on the root itself; the document still sees dialogs on the body.
  hostConnected(): void {
    this.host.renderRoot.addEventListener('focusin', this.onFocusIn as EventListener);
    window.addEventListener('focusin', this.onOverlayFocus);
    window.addEventListener('focusout', this.onFocusOut);
    window.addEventListener('ov-focus-orphaned', this.restore);
    window.addEventListener('tree-filter-tab', this.onTreeFilterTab);
  }

  hostDisconnected(): void {
    this.host.renderRoot.removeEventListener('focusin', this.onFocusIn as EventListener);
    window.removeEventListener('focusin', this.onOverlayFocus);
    window.removeEventListener('focusout', this.onFocusOut);
    window.removeEventListener('ov-focus-orphaned', this.restore);
    window.removeEventListener('tree-filter-tab', this.onTreeFilterTab);
    clearTimeout(this.refocusTimer);
    clearTimeout(this.followTimer);
  }

  // The list that moves on ↓ is the list C, Space, Delete and the shortcuts
  // act on: whatever makes another list the active one (a tab closed or
  // deleted, a collection or Scratch opened, the command line showing a sound
  // in the results), the keys follow it when a list held them or when they
  // were left on nothing (the list they were in is gone). A dialog or menu
  // open meanwhile keeps them until it closes; then they follow.
  hostUpdated(): void {
    this.followActiveList();
  }

  private followActiveList(): void {
    if (this.zone !== 'list') return;
    if (isModalOpen()) {
      this.followAfterModal();
      return;
    }
    const active = this.host.activeList();
    const held = focusedList();
    if (!active || held === active || (!held && !this.keysOnNothing())) return;
    // A list made in this render draws its rows (and its focusable box) next.
    void (active as HTMLElement & { updateComplete?: Promise<unknown> }).updateComplete?.then(() => {
      if (this.zone !== 'list' || isModalOpen() || this.host.activeList() !== active) return;
      const now = focusedList();
      if (now !== active && now === held && (now !== null || this.keysOnNothing())) this.focusList(active);
    });
  }

  // Once no dialog or menu is open, and it has put back the focus it took.
  private followAfterModal(): void {
    if (this.afterModal) return;
    this.afterModal = true;
    void whenNoModal().then(() => {
      clearTimeout(this.followTimer);
      this.followTimer = window.setTimeout(() => {
        this.afterModal = false;
        this.followActiveList();
      }, 0);
    });
  }

  // The focus on the page itself: what held it was taken out of the page.
  private keysOnNothing(): boolean {
    const active = document.activeElement;
    return active === null || active === document.body || (active === this.host && !this.host.shadowRoot?.activeElement);
  }

  focusSearch(): void {
    this.zone = 'search';
    this.move(this.host.searchBox());
  }

  focusList(list: HTMLElement | null = this.host.activeList()): void {
    this.zone = 'list';
    this.move(list);
  }

  // Tab's move into a list: the list shows that the keyboard is there.
  private tabIntoList(list: HTMLElement | null): void {
    this.zone = 'list';
    this.move(list, true);
  }

  // Back to the zone the user worked in last.
  readonly restore = (): void => {
    if (this.zone === 'search') this.focusSearch();
    else this.focusList();
  };

  // Tab and Shift+Tab; false leaves the key to the page.
  onTab(e: KeyboardEvent): boolean {
    if (isModalOpen()) {
      e.preventDefault();
      this.tabInsideOverlay(e.shiftKey);
      return true;
    }
    const path = e.composedPath();
    const inside = (tag: string) => path.some((n) => (n as Element).tagName === tag);
    const orient = this.host.orient();
    const inCollectionPane = path.some((n) => (n as Element).classList?.contains('pane') && (n as Element).classList.contains('collection'));
    const from: FocusZone = inside('SEARCH-BAR') ? 'search'
      : inside('RESULT-LIST') ? (orient !== 'none' && inCollectionPane ? 'collection' : 'result') : 'other';
    const target = e.ctrlKey ? null : tabTarget({
      mode: orient, from, shift: e.shiftKey,
      shownList: this.host.activeList() ? 'result' : null,
      collectionShown: this.host.collectionPaneShown(),
    });
    if (target === 'webview') return true;
    e.preventDefault();
    if (target === 'search') this.focusSearch();
    else if (target === 'result' || target === 'collection') {
      this.tabIntoList(orient === 'none' ? this.host.activeList() : this.host.paneList(target));
    }
    return true;
  }

  private move(el: HTMLElement | null, byKeyboard = false): void {
    if (!el) return;
    this.moving = true;
    try {
      const keyed = el as HTMLElement & { focusFromKeyboard?: () => void };
      if (byKeyboard && keyed.focusFromKeyboard) keyed.focusFromKeyboard();
      else el.focus();
    } finally {
      this.moving = false;
    }
  }

  private onFocusIn = (e: FocusEvent): void => {
    if (this.moving) return;
    const path = e.composedPath();
    const overlay = overlayIn(path);
    if (overlay) {
      this.overlay = overlay;
      return;
    }
    const target = path[0] as HTMLElement;
    const tags = path.map((n) => (n as Element).tagName);
    if (tags.includes('SEARCH-BAR') || (tags.includes('APP-TOPBAR') && isTextField(target))) {
      this.zone = 'search';
    } else if (tags.includes('RESULT-LIST')) {
      this.zone = 'list';
    } else if (!tags.includes('TREE-FILTER-BOX') && !isTextField(target)) {
      // A button, a tree row, a slider: the keys stay with the zone.
      this.restore();
    }
  };

  private onOverlayFocus = (e: FocusEvent): void => {
    const overlay = overlayIn(e.composedPath());
    if (overlay) this.overlay = overlay;
  };

  // A press on something that takes no focus (a tree row, empty space) leaves
  // the focus on the page body, where no list hears the arrow keys.
  private onFocusOut = (e: FocusEvent): void => {
    if (e.relatedTarget || !e.composedPath().includes(this.host)) return;
    clearTimeout(this.refocusTimer);
    this.refocusTimer = window.setTimeout(() => {
      if (!document.hasFocus() || isModalOpen()) return;
      const active = document.activeElement;
      if (active === document.body || active === null || (active === this.host && !this.host.shadowRoot?.activeElement)) this.restore();
    }, 0);
  };

  // Tab out of a tree's filter box: Shift goes to the search box, else to a list.
  private onTreeFilterTab = (e: Event): void => {
    if ((e as CustomEvent<{ shift?: boolean }>).detail?.shift) this.focusSearch();
    else this.tabIntoList(this.host.orient() === 'none' ? this.host.activeList() : this.host.paneList('result'));
  };

  private tabInsideOverlay(backwards: boolean): void {
    const active = deepActiveElement();
    const overlay = (active && overlayIn(composedAncestors(active))) ?? (this.overlay?.isConnected ? this.overlay : null);
    if (!overlay) return;
    nextTabbable(overlay, active, backwards)?.focus();
  }
}

// The result list holding the keyboard focus, if one does.
function focusedList(): HTMLElement | null {
  const active = deepActiveElement();
  return (active && composedAncestors(active).find((el) => el.tagName === 'RESULT-LIST') as HTMLElement | undefined) ?? null;
}

// The element and its ancestors across shadow roots, innermost first.
function composedAncestors(el: Element): Element[] {
  const out: Element[] = [];
  let node: Node | null = el;
  while (node) {
    if (node instanceof Element) out.push(node);
    node = node.parentNode;
    if (node instanceof ShadowRoot) node = node.host;
  }
  return out;
}
