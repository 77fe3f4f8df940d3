// The row a search selects by itself is shown in the detail panel and loaded
// in the transport only after the list's new rows reach the screen: what that
// selection sets off (a fetch, the panel's layout, the waveform) then falls in
// the next frame instead of delaying the one that paints the rows. Selections
// made meanwhile wait with it, the latest winning, so the end state is the same.
import { afterPaint } from '../core/after-paint';
import type { SelectionDetail } from '../results/result-list';

export class HeldSelection {
  private settled: Promise<void> | null = null;
  private pending: SelectionDetail | null = null;

  constructor(private readonly apply: (detail: SelectionDetail) => void) {}

  // Holds selections until the next frame is painted; resolves once the last one is applied.
  hold(): Promise<void> {
    this.settled ??= new Promise<void>((resolve) => afterPaint(() => {
      this.settled = null;
      const detail = this.pending;
      this.pending = null;
      if (detail) this.apply(detail);
      resolve();
    }));
    return this.settled;
  }

  // Applies the selection now, or keeps it for the end of the hold.
  offer(detail: SelectionDetail): void {
    if (this.settled) this.pending = detail;
    else this.apply(detail);
  }
}
