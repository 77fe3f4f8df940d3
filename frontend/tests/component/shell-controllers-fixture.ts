// Small hosts for the shell controllers' tests: each carries one controller
// and records what it was asked.
import { LitElement, html } from 'lit';
import { ShortcutController, type ShortcutActions } from '../../src/shell/shortcut-controller';
import { LayoutStore } from '../../src/shell/layout-store';
import type { FocusZones } from '../../src/shell/focus-zones-controller';
import { Shortcuts } from '../../src/core/shortcuts';
import type { Layout } from '../../src/layout/schema';
import '../../src/shell/app-topbar';

export const asked: string[] = [];

const ask = (what: string) => (arg: string) => {
  asked.push(`${what}:${arg}`);
  return what !== 'other' || arg === 'copyFiles';
};

class KeysHost extends LitElement {
  constructor() {
    super();
    const zones = { onTab: (e: KeyboardEvent) => { e.preventDefault(); asked.push(`tab:${e.shiftKey}`); return true; } } as unknown as FocusZones;
    const actions: ShortcutActions = {
      shortcuts: new Shortcuts(), runGlobalAction: ask('global'), runPlaybackAction: ask('playback'),
      runOtherAction: ask('other'), historyStep: ask('history'),
    };
    new ShortcutController(this, zones, actions);
  }
  override render() {
    return html`<input class="text"><input class="check" type="checkbox">`;
  }
}
customElements.define('keys-host', KeysHost);

class StoreHost extends LitElement {
  static override properties = { layout: { state: true } };
  declare layout: Layout;
  readonly store: LayoutStore;
  constructor() {
    super();
    this.layout = { detailOn: false };
    this.store = new LayoutStore(this);
  }
  override render() {
    return html`<app-topbar></app-topbar>`;
  }
}
customElements.define('store-host', StoreHost);
