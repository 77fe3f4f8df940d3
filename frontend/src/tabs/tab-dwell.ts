// Holding a drag over a collection tab for a moment opens that tab, so rows
// can be dropped into a list that is not shown yet.
export const DWELL_MS = 400;
// A pointer that strays this far outside the tab still counts as over it.
const SLACK_PX = 8;

interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export class TabDwell {
  private current: { id: string; rect: Rect; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(private readonly activate: (id: string) => void) {}

  // The tab under the pointer (null: none), called on every drag movement.
  over(tab: { id: string; rect: Rect } | null, x: number, y: number): void {
    const c = this.current;
    if (tab && c?.id === tab.id) return;
    if (!tab && c && x >= c.rect.left - SLACK_PX && x <= c.rect.right + SLACK_PX
      && y >= c.rect.top - SLACK_PX && y <= c.rect.bottom + SLACK_PX) return;
    this.cancel();
    if (!tab) return;
    // Once fired the tab stays current, so staying on it does not open it again.
    const timer = setTimeout(() => this.activate(tab.id), DWELL_MS);
    this.current = { id: tab.id, rect: tab.rect, timer };
  }

  cancel(): void {
    if (this.current) clearTimeout(this.current.timer);
    this.current = null;
  }
}
