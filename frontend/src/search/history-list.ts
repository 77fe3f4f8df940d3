// The keyword history under the search box: whether it is open and which
// entry is highlighted, the keys that walk it, and a press anywhere outside
// the bar closing it (watched on the window while the bar is in the page).
import type { ReactiveController, ReactiveControllerHost } from 'lit';

export interface HistoryListHost extends ReactiveControllerHost, EventTarget {
  readonly history: readonly string[];
  // The box's text became `text` by a typed key on a highlighted entry.
  typedOnEntry(text: string): void;
  // Enter: a highlighted entry chosen, or the box's own text run.
  run(entry: string | undefined): void;
}

// Keys that only change how the next key reads.
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'AltGraph']);

export class HistoryList implements ReactiveController {
  open = false;
  // The highlighted entry, or -1 for none.
  highlight = -1;

  constructor(private readonly host: HistoryListHost) {
    host.addController(this);
  }

  hostConnected(): void {
    window.addEventListener('pointerdown', this.onWindowPress, true);
  }

  hostDisconnected(): void {
    window.removeEventListener('pointerdown', this.onWindowPress, true);
  }

  private onWindowPress = (e: Event): void => {
    if (this.open && !e.composedPath().includes(this.host)) this.close();
  };

  show(highlight = -1): void {
    if (!this.host.history.length) return;
    this.open = true;
    this.highlight = highlight;
    this.host.requestUpdate();
  }

  close(): void {
    if (!this.open && this.highlight < 0) return;
    this.open = false;
    this.highlight = -1;
    this.host.requestUpdate();
  }

  // True when the key was the list's.
  onKey(e: KeyboardEvent): boolean {
    const n = this.host.history.length;
    const plain = !e.altKey && !e.ctrlKey && !e.metaKey;
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && plain) {
      if (!n) return false;
      e.preventDefault();
      const down = e.key === 'ArrowDown';
      if (!this.open) this.show(down ? 0 : n - 1);
      else {
        // Past either end the highlight goes away, then comes back at the other.
        const at = this.highlight;
        this.highlight = down ? (at < 0 ? 0 : at + 1 >= n ? -1 : at + 1) : (at < 0 ? n - 1 : at - 1);
        this.host.requestUpdate();
      }
      return true;
    }
    if (e.key === 'Escape' && this.open) {
      e.preventDefault();
      e.stopPropagation();
      this.close();
      return true;
    }
    const entry = this.open && this.highlight >= 0 ? this.host.history[this.highlight] : undefined;
    if (e.key === 'Enter') {
      e.preventDefault();
      this.close();
      this.host.run(entry);
      return true;
    }
    if (entry === undefined) return false;
    if (e.key.length === 1 && plain) {
      e.preventDefault();
      this.close();
      this.host.typedOnEntry(entry + e.key);
      return true;
    }
    if (!MODIFIER_KEYS.has(e.key)) {
      this.highlight = -1;
      this.host.requestUpdate();
    }
    return false;
  }
}
