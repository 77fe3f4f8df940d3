// Tag names, paths and effective colours as the chips outside the tag tree
// show them, and the chips' kept tags named by them anew.
import { describe, expect, it } from 'vitest';
import { relabelTags, tagDisplaysOf, type ShownTag } from '../../src/detail/tag-displays';

const tag = (id: number, label: string, color: string | null): ShownTag => ({ id, label, color });

describe('tag displays', () => {
  const displays = tagDisplaysOf([
    { id: 1, name: 'Impacts', color: '#e5484d', children: [
      { id: 2, name: 'Wood', color: null, children: [{ id: 4, name: 'Door', color: '#30a46c' }] },
      { id: 5, name: 'Glass', color: 'transparent' },
    ] },
    { id: 3, name: 'Ambience', color: null },
  ]);

  it.each([
    [1, 'Impacts', 'Impacts', '#e5484d'],
    [2, 'Wood', 'Impacts / Wood', '#e5484d'],
    [4, 'Door', 'Impacts / Wood / Door', '#30a46c'],
    [5, 'Glass', 'Impacts / Glass', '#e5484d'],
    [3, 'Ambience', 'Ambience', null],
  ])('tag %i is %s, at %s, in %s', (id, name, path, color) => {
    expect([displays.names.get(id), displays.paths.get(id), displays.colors.get(id)]).toEqual([name, path, color]);
  });

  it.each<[string, ShownTag[], boolean, ShownTag[]]>([
    ['a renamed tag reads its new name', [tag(2, 'Timber', '#e5484d')], false, [tag(2, 'Wood', '#e5484d')]],
    ['or its full path', [tag(2, 'Wood', '#e5484d')], true, [tag(2, 'Impacts / Wood', '#e5484d')]],
    ['a recoloured one its colour', [tag(4, 'Door', null)], false, [tag(4, 'Door', '#30a46c')]],
    ['a deleted one is left out', [tag(9, 'Gone', null), tag(3, 'Ambience', null)], false, [tag(3, 'Ambience', null)]],
  ])('%s', (_, tags, fullPath, expected) => {
    expect(relabelTags(tags, displays, fullPath)).toEqual(expected);
  });

  it('gives the same list back when every tag reads as it did, so that its holder is not written again', () => {
    const tags = [{ id: 1, label: 'Impacts', color: '#e5484d', extra: 'kept' }];
    expect(relabelTags(tags, displays, false)).toBe(tags);
  });
});
