// The seed of the similar search shown: its file is looked up whenever the seed
// changes and handed to the seed chips (their tooltip); a context click on a
// chip opens the seed's menu, looked up once more so that it offers only what
// the file still allows.
import type { LitElement, ReactiveController } from 'lit';
import { msg } from '@lit/localize';
import { ContextProvider } from '@lit/context';
import { SCRATCH_LIBRARY_ID } from '../bridge/commands';
import { revealPaths } from '../results/file-actions';
import type { ResultList } from '../results/result-list';
import type { SimilarSeed } from '../search/search-orchestrator';
import { similarSeedContext, type ShownSeed } from './shell-context';
import { similarSeedMenuItems, type SeedMenuActions } from '../search/similar-seed-menu';
import { resolveSimilarSeed } from '../search/similar-seed-resolve';
import type { CollectionTabs } from '../tabs/collection-tabs';
import { OvContextMenu } from '../menus/ov-context-menu';

export interface SeedHost extends Pick<LitElement, 'addController' | 'addEventListener' | 'removeEventListener' | 'updateComplete' | 'requestUpdate'> {
  readonly search: { readonly ranked: { seed: SimilarSeed | null } | null; revealInLibrary(libraryId: number, fileId: number): Promise<void> };
  readonly playback: { playSeed(seed: { libraryId: number; fileId: number; fileName: string }): Promise<void> };
  readonly collectionTabs: CollectionTabs;
  activeList(): ResultList | null;
}

const sameSeed = (a: ShownSeed | null, b: SimilarSeed | null) =>
  a === null ? b === null : b !== null && a.libraryId === b.libraryId && a.fileId === b.fileId;

export class SimilarSeedController implements ReactiveController {
  private readonly provider: ContextProvider<typeof similarSeedContext>;
  private menu: OvContextMenu | null = null;

  constructor(private readonly host: SeedHost) {
    this.provider = new ContextProvider(host as unknown as HTMLElement, { context: similarSeedContext, initialValue: null });
    host.addController(this);
  }

  get shown(): ShownSeed | null {
    return this.provider.value;
  }

  hostConnected(): void {
    this.host.addEventListener('similar-seed-menu-requested', this.onMenuRequested);
  }

  hostDisconnected(): void {
    this.host.removeEventListener('similar-seed-menu-requested', this.onMenuRequested);
    this.menu?.close();
  }

  // Before each drawing: a new seed is shown by its name at once, its path follows.
  hostUpdate(): void {
    const seed = this.host.search.ranked?.seed ?? null;
    if (sameSeed(this.shown, seed)) return;
    if (!seed) {
      this.provider.setValue(null);
      return;
    }
    const next: ShownSeed = { libraryId: seed.libraryId, fileId: seed.fileId, fileName: seed.fileName ?? '', absolutePath: '' };
    this.provider.setValue(next);
    void this.resolve(next);
  }

  // Only the seed still shown takes the path found.
  private async resolve(seed: ShownSeed): Promise<ShownSeed | null> {
    const absolutePath = await resolveSimilarSeed(seed);
    if (!sameSeed(this.shown, seed)) return null;
    const resolved = { ...seed, absolutePath };
    if (this.shown?.absolutePath !== absolutePath) {
      this.provider.setValue(resolved);
      // The search bar's chip takes its tooltip from the shell's drawing.
      this.host.requestUpdate();
    }
    return resolved;
  }

  private onMenuRequested = (e: Event): void => {
    const { x, y } = (e as CustomEvent<{ x: number; y: number }>).detail;
    const shown = this.shown;
    if (shown) void this.openMenu(shown, x, y);
  };

  private async openMenu(shown: ShownSeed, x: number, y: number): Promise<void> {
    const seed = await this.resolve(shown);
    if (!seed) return;
    if (!this.menu || !this.menu.isConnected) {
      this.menu = document.createElement('ov-context-menu') as OvContextMenu;
      this.menu.classList.add('similar-seed-menu');
      document.body.append(this.menu);
    }
    this.menu.show(similarSeedMenuItems(seed, this.actions(seed)), x, y);
  }

  private actions(seed: ShownSeed): SeedMenuActions {
    const host = this.host;
    const { libraryId, fileId, fileName, absolutePath } = seed;
    return {
      play: () => void host.playback.playSeed({ libraryId, fileId, fileName }),
      revealInLibrary: () => void host.search.revealInLibrary(libraryId, fileId),
      revealInFileManager: () => void revealPaths([absolutePath]),
      selectInList: () => void this.selectInList(seed),
    };
  }

  // In the list the keys go to; else a scratch seed in the scratch tab; else its place in the library.
  private async selectInList(seed: ShownSeed): Promise<void> {
    const host = this.host;
    const key = `${seed.libraryId}:${seed.fileId}`;
    if (host.activeList()?.selectAndReveal(key)) return;
    if (seed.libraryId !== SCRATCH_LIBRARY_ID) {
      await host.search.revealInLibrary(seed.libraryId, seed.fileId);
      return;
    }
    const tabs = host.collectionTabs;
    tabs.openFromTree({ double: true, selection: { id: 'sys-scratch', label: msg('スクラッチ', { id: 'app-shell.scratch-tab-label' }), smart: false } });
    await tabs.loading;
    await host.updateComplete;
    const list = host.activeList();
    await list?.updateComplete;
    list?.selectAndReveal(key);
  }
}
