// Loading and saving the layout document. Saves are debounced, run one at a
// time (a change during a save is written after it), and flushed on close.
// An unreadable stored document is never replaced by defaults: nothing is
// saved until the user changes something.
import { errorText } from '../bridge/bridge';
import { loadLayout, saveLayout } from '../bridge/commands';
import { logWarn } from '../core/log';
import { defaultLayout, migrateLayout, stampLayout, type Layout } from './schema';

export const SAVE_DEBOUNCE_MS = 300;

export interface LoadedLayout {
  layout: Layout;
  firstLaunch: boolean;
}

export async function readLayout(): Promise<LoadedLayout> {
  let text: string | null;
  try {
    text = await loadLayout();
  } catch (e) {
    logWarn(`layout restore failed: ${errorText(e)}`);
    return { layout: defaultLayout(), firstLaunch: true };
  }
  if (text == null || text === '') return { layout: defaultLayout(), firstLaunch: true };
  try {
    return { layout: migrateLayout(JSON.parse(text)), firstLaunch: false };
  } catch (e) {
    logWarn(`layout restore failed: ${errorText(e)}`);
    return { layout: defaultLayout(), firstLaunch: true };
  }
}

export class LayoutSaver {
  private timer = 0;
  private running: Promise<void> | null = null;
  private dirty = false;

  constructor(
    private readonly current: () => Layout,
    private readonly write: (json: string) => Promise<void> = saveLayout,
  ) {}

  schedule(): void {
    this.dirty = true;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), SAVE_DEBOUNCE_MS) as unknown as number;
  }

  async flush(): Promise<void> {
    clearTimeout(this.timer);
    while (this.running) await this.running;
    if (!this.dirty) return;
    this.dirty = false;
    const json = JSON.stringify(stampLayout(this.current()));
    this.running = this.write(json)
      .catch((e) => logWarn(`layout save failed: ${errorText(e)}`))
      .finally(() => (this.running = null));
    await this.running;
  }
}
