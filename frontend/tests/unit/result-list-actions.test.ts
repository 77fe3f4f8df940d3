// The result list's header moves, copied text, drag data and row menu items.
import { describe, expect, it } from 'vitest';
import type { FileRow } from '../../src/bridge/commands';
import { columnDropTarget, fitWidth, moveColumn } from '../../src/results/column-drag';
import { copyInfoText } from '../../src/results/copy-info';
import { REVEAL_LIMIT, revealTargets } from '../../src/results/file-actions';
import { emptyMetadata } from '../../src/results/list-cache';
import type { MenuItem } from '../../src/menus/ov-context-menu';
import { rowMenuItems, type RowMenuContext, type RowMenuFlags } from '../../src/menus/result-row-menu';

const row = (extra: Partial<FileRow> = {}): FileRow => ({
  id: 4, libraryId: 1, libraryName: 'Foley', relativePath: 'doors/slam.wav', fileName: 'slam.wav', extension: 'wav',
  absolutePath: '/sfx/doors/slam.wav', sizeBytes: 2049, modifiedAt: 0, formatType: 'wav', sampleRate: 48000, bitDepth: 24,
  isFloat: false, channels: 2, bitRate: null, durationMs: 1500, hasLoop: false, rating: 0, ordinal: 0, ...extra,
});

describe('column moves', () => {
  const boxes = [{ key: 'a', left: 100, right: 200 }, { key: 'b', left: 200, right: 300 }, { key: 'c', left: 300, right: 400 }];
  it.each([
    ['left of the first header', 50, 'a'],
    ['left half of a header: before it', 210, 'b'],
    ['right half of a header: before the next', 260, 'c'],
    ['right half of the last header: the end', 390, null],
    ['past the last header: the end', 900, null],
  ])('%s', (_n, x, want) => {
    expect(columnDropTarget(boxes, x)).toBe(want);
  });

  it.each([
    ['before another', ['a', 'b', 'c', 'd'], 'd', 'b', ['a', 'd', 'b', 'c']],
    ['to the end', ['a', 'b', 'c'], 'a', null, ['b', 'c', 'a']],
    ['onto itself: unchanged', ['a', 'b', 'c'], 'b', 'b', ['a', 'b', 'c']],
    ['before its own neighbour: unchanged', ['a', 'b', 'c'], 'b', 'c', ['a', 'b', 'c']],
  ] as const)('move %s', (_n, order, key, before, want) => {
    expect(moveColumn(order, key, before)).toEqual(want);
  });

  it('an auto-fitted width holds the content with room to spare, within 40-1000', () => {
    expect(fitWidth(116.2)).toBe(127);
    expect(fitWidth(2)).toBe(40);
    expect(fitWidth(5000)).toBe(1000);
  });
});

describe('copy info', () => {
  it('a header row and one tab-separated row per item; values never break the table', () => {
    const a = row({ bitDepth: 32, isFloat: true, hasLoop: true, rating: 3 });
    const b = row({ id: 5, fileName: 'creak\twood.wav', absolutePath: '/sfx/creak\twood.wav', bitDepth: 0 });
    const meta = { ...emptyMetadata(1, 4), title: 'Door\r\n\tslam', ucs: 'DOORWood' };
    const lines = copyInfoText([a, b], [meta, undefined]).split('\n');
    expect(lines).toHaveLength(3);
    const header = lines[0]!.split('\t');
    expect(header).toHaveLength(19);
    expect(header[0]).toBe('名前');
    const first = lines[1]!.split('\t');
    expect(first).toHaveLength(19);
    expect(first[header.indexOf('ビット深度')]).toBe('32f');
    expect(first[header.indexOf('ループ')]).toBe('はい');
    expect(first[header.indexOf('評価')]).toBe('★★★☆☆');
    expect(first[header.indexOf('タイトル')]).toBe('Door slam');
    expect(first[header.indexOf('UCS')]).toBe('DOORWood');
    expect(first[18]).toBe('/sfx/doors/slam.wav');
    const second = lines[2]!.split('\t');
    expect(second).toHaveLength(19);
    expect(second[0]).toBe('creak wood.wav');
    expect(second[header.indexOf('ビット深度')]).toBe('');
    expect(second[header.indexOf('ループ')]).toBe('');
    expect(second[header.indexOf('評価')]).toBe('');
    // Metadata that could not be read leaves its cells empty; the technical columns stay.
    expect(second[header.indexOf('タイトル')]).toBe('');
    expect(second[header.indexOf('長さ')]).toBe('00:01.5');
  });

  it('no rows copy an empty text', () => {
    expect(copyInfoText([], [])).toBe('');
  });
});

describe('files out of the window', () => {
  it('showing many files asks once per folder, at most a bounded number of times', () => {
    const paths = Array.from({ length: 1000 }, (_, i) => `/sfx/f${i % 40}/s${i}.wav`);
    const shown = revealTargets(paths);
    expect(shown).toHaveLength(REVEAL_LIMIT);
    expect(new Set(shown.map((p) => p.slice(0, p.lastIndexOf('/')))).size).toBe(REVEAL_LIMIT);
    expect(revealTargets(['/a/x.wav', '', '/a/y.wav', '/b/z.wav'])).toEqual(['/a/x.wav', '/b/z.wav']);
  });
});

describe('row menu items', () => {
  const flags: RowMenuFlags = {
    scratchList: false, pinnable: false, collectionizable: false, smartSavable: false, itemsRemovable: false, smartList: false,
    unifiedList: false, collectionPaneList: false, locked: false, ownCollectionId: null, dawTargetName: null,
  };
  const menu = (f: Partial<RowMenuFlags>, extra: Partial<RowMenuContext> = {}) => rowMenuItems({
    flags: { ...flags, ...f }, onRow: true, selectedCount: 1, contextChecked: false, segmentPlay: false, tree: null, tags: null,
    clipboardHasFiles: false, shortcut: (a) => (a === 'copyFiles' ? 'Ctrl + C' : undefined), run: () => {}, tagOutcome: () => {},
    ...extra,
  });
  const find = (items: MenuItem[], id: string) => items.find((i) => i.testid === id);
  const enabled = (items: MenuItem[]) => items.filter((i) => !i.disabled).map((i) => i.testid);

  it.each([
    ['a collection tab', { itemsRemovable: true, ownCollectionId: 3 }, false],
    ['a locked collection', { itemsRemovable: true, ownCollectionId: 3, locked: true }, true],
    ['a smart collection', { smartList: true }, true],
    ['a unified list', { unifiedList: true }, true],
  ])('remove is offered in %s (disabled: %s)', (_n, f, disabled) => {
    expect(find(menu(f), 'remove-items')?.disabled).toBe(disabled);
  });

  it('search results offer pin and collectionize; other lists neither; shortcuts are shown', () => {
    const items = menu({ pinnable: true, collectionizable: true });
    expect(find(items, 'pin')).toBeDefined();
    expect(find(items, 'collectionize')?.separatorBefore).toBe(false);
    expect(find(menu({}), 'pin')).toBeUndefined();
    expect(find(items, 'copy-files')?.shortcut).toBe('Ctrl + C');
    expect(find(items, 'remove-items')).toBeUndefined();
  });

  it('the empty area leaves only Stop and, in collection panes, Paste', () => {
    expect(enabled(menu({}, { onRow: false }))).toEqual(['stop']);
    expect(enabled(menu({ collectionPaneList: true, ownCollectionId: 2 }, { onRow: false, clipboardHasFiles: true })))
      .toEqual(['stop', 'paste-files']);
  });

  it('scratch lists cannot check, rate, tag, collect or send', () => {
    const items = menu({ scratchList: true, dawTargetName: 'Host' });
    for (const id of ['check-toggle', 'add-to-collection', 'reveal-in-library', 'rating', 'tag', 'daw-menu']) {
      expect(find(items, id)?.disabled, id).toBe(true);
    }
  });

  it('the check item says what it will do; ratings run from none to five stars', () => {
    expect(find(menu({}, { contextChecked: true }), 'check-toggle')?.label).toBe('チェックを外す');
    expect(find(menu({}), 'rating')?.submenu?.map((i) => i.testid)).toEqual(['rating:0', 'rating:1', 'rating:2', 'rating:3', 'rating:4', 'rating:5']);
  });

  it('collections to add to: folders without collections are left out, locked and own ones disabled', () => {
    const tree = {
      folders: [{ id: 1, name: 'Empty', parentFolderId: null, color: null }, { id: 2, name: 'Work', parentFolderId: null, color: '#ff0000' }],
      collections: [
        { id: 10, name: 'Mine', parentFolderId: 2, color: null, kind: 'collection', locked: false },
        { id: 11, name: 'Locked', parentFolderId: null, color: null, kind: 'collection', locked: true },
        { id: 12, name: 'Smart', parentFolderId: null, color: null, kind: 'smart', locked: false },
      ],
    } as never;
    const sub = find(menu({ ownCollectionId: 10 }, { tree }), 'add-to-collection')!.submenu!;
    expect(sub.map((i) => i.testid)).toEqual(['add-to-new-collection', 'add-folder:2', 'add-to-collection:11']);
    expect(sub[1]!.submenu!.map((i) => [i.testid, i.disabled])).toEqual([['add-to-collection:10', true]]);
    expect(sub[2]!.disabled).toBe(true);
  });
});

describe('row reorder', async () => {
  const { edgeScrollStep, reorderBefore, rowDropIndex } = await import('../../src/results/row-reorder');
  const keys = ['a', 'b', 'c', 'd', 'e'];
  it.each([
    ['ascending: the first unmoved row at the gap', new Set(['b']), 1, 'asc', 'c'],
    ['ascending: dropped onto its own place still names the next unmoved row', new Set(['b', 'c']), 2, 'asc', 'd'],
    ['ascending: past the end', new Set(['a']), 5, 'asc', null],
    ['descending: the nearest unmoved row above the gap', new Set(['d']), 4, 'desc', 'c'],
    ['descending: above the first row', new Set(['b']), 0, 'desc', null],
  ] as const)('%s', (_n, moved, at, dir, want) => {
    expect(reorderBefore(keys, moved, at, dir)).toBe(want);
  });

  it('the drop gap follows the pointer and the scroll offset, clamped to the rows', () => {
    // Header 20, rows 33: a pointer 70 px into the rows is nearest gap 2.
    expect(rowDropIndex(100 + 20 + 70, 100, 0, 33, 5)).toBe(2);
    expect(rowDropIndex(100 + 20 + 70, 100, 330, 33, 50)).toBe(12);
    expect(rowDropIndex(0, 100, 0, 33, 5)).toBe(0);
    expect(rowDropIndex(5000, 100, 0, 33, 5)).toBe(5);
  });

  it('scrolls faster the deeper the pointer is in an edge zone, not at all between', () => {
    expect(edgeScrollStep(300, 0, 600)).toBe(0);
    expect(edgeScrollStep(20, 0, 600)).toBe(-12);
    expect(edgeScrollStep(36, 0, 600)).toBe(-6);
    expect(edgeScrollStep(599, 0, 600)).toBe(12);
  });
});
