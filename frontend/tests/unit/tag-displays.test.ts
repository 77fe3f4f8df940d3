// Tag paths and effective colours as the chips outside the tag tree show them.
import { describe, expect, it } from 'vitest';
import { tagDisplaysOf } from '../../src/detail/tag-displays';

describe('tag displays', () => {
  const { paths, colors } = tagDisplaysOf([
    { id: 1, name: 'Impacts', color: '#e5484d', children: [
      { id: 2, name: 'Wood', color: null, children: [{ id: 4, name: 'Door', color: '#30a46c' }] },
      { id: 5, name: 'Glass', color: 'transparent' },
    ] },
    { id: 3, name: 'Ambience', color: null },
  ]);

  it.each([
    [1, 'Impacts', '#e5484d'],
    [2, 'Impacts / Wood', '#e5484d'],
    [4, 'Impacts / Wood / Door', '#30a46c'],
    [5, 'Impacts / Glass', '#e5484d'],
    [3, 'Ambience', null],
  ])('tag %i reads %s in %s', (id, path, color) => {
    expect([paths.get(id), colors.get(id)]).toEqual([path, color]);
  });
});
