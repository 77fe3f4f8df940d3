// Showing a file in the file manager has one name in the window, whichever
// menu offers it, and its failure says which action failed in the same words.
import { beforeAll, describe, expect, test, vi } from 'vitest';
import { useTransportForTests } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';
import { rowMenuItems, type RowMenuFlags } from '../../src/menus/result-row-menu';
import { similarSeedMenuItems } from '../../src/search/similar-seed-menu';

let switchLocale: (code: string, tellNative?: boolean) => Promise<void>;

beforeAll(async () => {
  vi.stubGlobal('window', new EventTarget());
  vi.stubGlobal('document', { documentElement: { lang: '' } });
  ({ switchLocale } = await import('../../src/i18n/localization'));
});

const FLAGS: RowMenuFlags = {
  scratchList: false, pinnable: false, collectionizable: false, smartSavable: false, itemsRemovable: false, smartList: false,
  unifiedList: false, collectionPaneList: false, locked: false, ownCollectionId: null, dawTargetName: null,
};

function rowMenuReveal(): string | undefined {
  return rowMenuItems({
    flags: FLAGS, onRow: true, selectedCount: 1, contextChecked: false, segmentPlay: false, tree: null, tags: null,
    clipboardHasFiles: false, shortcut: () => undefined, run: () => {}, tagOutcome: () => {},
  }).find((i) => i.testid === 'reveal')?.label;
}

function seedMenuReveal(): string | undefined {
  const none = () => {};
  return similarSeedMenuItems({ libraryId: 1, fileId: 3, fileName: 'knock.wav', absolutePath: '/sfx/knock.wav' },
    { play: none, revealInLibrary: none, revealInFileManager: none, selectInList: none })
    .find((i) => i.testid === 'seed-reveal-in-explorer')?.label;
}

describe('showing a file in the file manager', () => {
  test.each([
    ['ja', 'ファイルマネージャーで表示'],
    ['en', 'Show in File Manager'],
    ['zh-Hans', '在文件管理器中显示'],
    ['zh-Hant', '在檔案管理員中顯示'],
  ])('%s: the seed menu and the row menu both say %s', async (locale, want) => {
    await switchLocale(locale, false);
    expect(rowMenuReveal()).toBe(want);
    expect(seedMenuReveal()).toBe(want);
  });

  test.each([
    ['ja', 'ファイルマネージャーで表示できませんでした: no file manager'],
    ['en', "Couldn't show in the file manager: no file manager"],
  ])('%s: a failure reads %s', async (locale, want) => {
    await switchLocale(locale, false);
    const shown: string[] = [];
    const win = new EventTarget();
    win.addEventListener('ov-notify', (e) => shown.push((e as CustomEvent<{ message: string }>).detail.message));
    vi.stubGlobal('window', win);
    useTransportForTests(new FakeBackend().fail('reveal_in_file_manager', 'no file manager'));
    const { revealPaths } = await import('../../src/results/file-actions');
    await revealPaths(['/sfx/knock.wav']);
    expect(shown).toEqual([want]);
  });
});
