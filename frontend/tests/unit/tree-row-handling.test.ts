import { describe, expect, test } from 'vitest';
import { rowClick, scrollToShowRow } from '../../src/trees/tree-row-handling';
import { childFolderNames, descendantFoldersDeepFirst, parentFolderOfLibrary, siblingFolderNames, withoutFolder } from '../../src/trees/organizing-folders';
import { lampTooltip, scanStatusText } from '../../src/trees/library-row-texts';
import { type LibraryDto, type OrgFolderDto } from '../../src/trees/library-tree-model';

describe('a click on a tree row', () => {
  const plain = { ctrlKey: false, metaKey: false };
  test.each([
    ['Ctrl toggles the row in the selection', { ctrlKey: true, metaKey: false }, true, true, 'toggle-selected'],
    ['Meta does the same', { ctrlKey: false, metaKey: true }, false, false, 'toggle-selected'],
    ['a double click on a row with children opens or closes it', plain, true, true, 'toggle-open'],
    ['a double click on a leaf selects it', plain, true, false, 'select'],
    ['a single click selects the row alone', plain, false, true, 'select'],
  ] as const)('%s', (_name, e, double, children, want) => expect(rowClick(e, () => double, children)).toBe(want));

  test('a Ctrl-click never counts as the first half of a double click', () => {
    let asked = 0;
    rowClick({ ctrlKey: true, metaKey: false }, () => { asked++; return true; }, true);
    expect(asked).toBe(0);
  });

  test.each([
    ['above the view: its top edge at the top', 2, 100, 200, 20, 40],
    ['below the view: its bottom edge at the bottom', 20, 100, 200, 20, 220],
    ['inside the view: stays', 8, 100, 200, 20, 100],
    ['the last whole row: stays', 14, 100, 200, 20, 100],
    ['one row past the bottom', 15, 100, 200, 20, 120],
  ])('scrolled into view: %s', (_name, index, top, viewport, h, want) => expect(scrollToShowRow(index, top, viewport, h)).toBe(want));
});

describe('organizing folders', () => {
  const org = (id: number, name: string, parentFolderId: number | null): OrgFolderDto => ({ id, name, parentFolderId } as OrgFolderDto);
  const lib = (id: number, parentFolderId: number | null): LibraryDto => ({ id, name: `L${id}`, rootPath: `/l${id}`, parentFolderId } as LibraryDto);
  // 1 Sfx ─ 2 Doors ─ 4 Wood; 1 ─ 3 Cars; 5 Music at the top.
  const orgs = [org(1, 'Sfx', null), org(2, ' Doors ', 1), org(3, 'Cars', 1), org(4, 'Wood', 2), org(5, 'Music', null)];

  test('folders below one come deepest first', () => {
    expect(descendantFoldersDeepFirst(orgs, 1).map((f) => f.id)).toEqual([4, 2, 3]);
    expect(descendantFoldersDeepFirst(orgs, 4)).toEqual([]);
  });

  test('names taken at a level are trimmed and lower-cased; a folder\'s siblings leave it out', () => {
    expect(childFolderNames(orgs, null)).toEqual(['sfx', 'music']);
    expect(childFolderNames(orgs, 1)).toEqual(['doors', 'cars']);
    expect(siblingFolderNames(orgs, 2)).toEqual(['cars']);
    expect(siblingFolderNames(orgs, 5)).toEqual(['sfx']);
  });

  test('a library\'s folder counts only while that folder exists', () => {
    const libs = [lib(10, 2), lib(11, 99), lib(12, null)];
    expect([10, 11, 12, 13].map((id) => parentFolderOfLibrary(orgs, libs, id))).toEqual([2, null, null, null]);
  });

  test('deleting a folder moves its folders and libraries up to its parent', () => {
    const after = withoutFolder(orgs, [lib(10, 2), lib(11, 1)], 2);
    expect(after.orgs.map((o) => [o.id, o.parentFolderId])).toEqual([[1, null], [3, 1], [4, 1], [5, null]]);
    expect(after.libraries.map((l) => [l.id, l.parentFolderId])).toEqual([[10, 1], [11, 1]]);
  });
});

describe('library row texts', () => {
  test.each([
    ['no scan', undefined, null],
    ['queued', { phase: 'queued' }, 'スキャン待ち'],
    ['scanning before the total is known', { phase: 'scanning', processed: 0, total: 0 }, 'ファイルをスキャン中...'],
    ['scanning with counts grouped', { phase: 'scanning', processed: 1200, total: 15065 }, 'ファイルをスキャン中... ( 1,200 / 15,065 )'],
    ['done shows nothing', { phase: 'done', processed: 3, total: 3 }, null],
  ])('scan status: %s', (_name, p, want) => expect(scanStatusText(p as never)).toBe(want));

  const base = { path: '/sfx/foley', rootMissing: false, absent: 0, needsRescan: 0, failures: 0, embedding: { done: 0, total: 0 } };
  test.each([
    ['a quiet library shows its path', { lamp: 'none' }, ['/sfx/foley']],
    ['missing files: the count in the head, the stale count below', { lamp: 'files-absent', absent: 3, needsRescan: 2 },
      ['/sfx/foley (見つからないファイル: 3)', '再スキャンが必要なファイル: 2']],
    ['analysis with its progress', { lamp: 'embedding', embedding: { done: 1500, total: 3004, etaSecs: null } }, ['/sfx/foley (解析中 1,500 / 3,004)']],
    ['a missing root adds its hint', { lamp: 'none', rootMissing: true },
      ['/sfx/foley', 'ルートフォルダが見つかりません。メニューの「ライブラリの場所を確認...」から場所を変更できます']],
  ])('lamp tooltip: %s', (_name, over, want) => expect(lampTooltip({ ...base, ...over } as never).split('\n')).toEqual(want));
});
