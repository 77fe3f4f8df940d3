// A small host for the drops controller: the parts of the shell it wires,
// each recording what it was asked, around a library tree and a collection
// pane's list (plain elements: the drops find them by name and place).
import { LitElement, css, html } from 'lit';
import { DropsController } from '../../src/shell/drops-controller';
import type { AppShell } from '../../src/shell/app-shell';
import type { ActiveCollection } from '../../src/drops/shell-drops';

export const asked: unknown[][] = [];

export const collection = (id: string, label: string): ActiveCollection => ({ id, label, smart: false, locked: false, combined: false });

class DropsHost extends LitElement {
  static override styles = css`
    :host { display: block; width: 600px; }
    library-tree, result-list { display: block; height: 120px; }
  `;

  // The list shown in a one-pane centre, and the collection pane's of a split one.
  shown: ActiveCollection | null = null;
  splitShown: ActiveCollection | null = null;
  orientation: 'none' | 'h' | 'v' = 'none';
  readonly collectionTabs = {
    showing: true,
    active: '',
    activate: (id: string) => void asked.push(['activate', id]),
    setScratchCount: (n: number) => void asked.push(['scratchCount', n]),
    openFromTree: (c: { double: boolean; selection: { id: string; label: string } }) =>
      void asked.push(['openTab', c.selection.id, c.selection.label, c.double]),
    tabSpecs: () => [],
  };
  readonly centre = {
    shownCollection: (collectionPane: boolean) => (collectionPane ? this.splitShown : this.shown),
    orient: () => this.orientation,
  };
  readonly search = { indexGeneration: 1 };
  readonly transport = null;
  readonly drops: DropsController;

  constructor() {
    super();
    this.drops = new DropsController(this as unknown as AppShell);
  }

  addLibraryFolders(paths: string[]): Promise<void> {
    asked.push(['addLibraries', ...paths]);
    return Promise.resolve();
  }

  override render() {
    return html`<library-tree></library-tree><div class="pane collection"><result-list></result-list></div>`;
  }
}
customElements.define('drops-host', DropsHost);
