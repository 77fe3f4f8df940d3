// The similar seed's menu: play it, show it in the library, in the file
// manager, or select it in a list. Nothing can be done with a seed whose file
// was not found; a sound of the scratch area belongs to no library.
import { msg } from '@lit/localize';
import { SCRATCH_LIBRARY_ID } from '../bridge/commands';
import type { MenuItem } from '../menus/ov-context-menu';

export interface SeedMenuSeed {
  libraryId: number;
  fileId: number;
  fileName: string;
  // The seed's file on disk; empty when it could not be found.
  absolutePath: string;
}

export interface SeedMenuActions {
  play(): void;
  revealInLibrary(): void;
  revealInFileManager(): void;
  selectInList(): void;
}

export function similarSeedMenuItems(seed: SeedMenuSeed, act: SeedMenuActions): MenuItem[] {
  const off = !seed.absolutePath;
  return [
    { testid: 'seed-play', label: msg('再生', { id: 'similar-seed-menu.play' }), disabled: off, action: act.play },
    {
      testid: 'seed-reveal-in-library', label: msg('ライブラリで表示', { id: 'similar-seed-menu.reveal-in-library' }), separatorBefore: true,
      disabled: off || seed.libraryId === SCRATCH_LIBRARY_ID, action: act.revealInLibrary,
    },
    {
      testid: 'seed-reveal-in-explorer', label: msg('ファイルマネージャーで表示', { id: 'similar-seed-menu.reveal-in-explorer' }),
      disabled: off, action: act.revealInFileManager,
    },
    { testid: 'seed-select-in-list', label: msg('リストで選択', { id: 'similar-seed-menu.select-in-list' }), disabled: off, action: act.selectInList },
  ];
}
