import { describe, expect, test } from 'vitest';
import { FakeBackend } from '../../src/bridge/fake-backend';

// The same items the program's own argument test reads (scratch_commands_test):
// the fake must take and refuse exactly those.
describe('the fake back end refuses what the program refuses', () => {
  const p = '/in/a.wav';
  test.each([
    ['start without end', { path: p, range: { startMs: 1500 } }, true],
    ['range null', { path: p, range: null }, true],
    ['array range', { path: p, range: [100, 400] }, true],
    ['one-element array range', { path: p, range: [100] }, true],
    ['null texts', { path: p, name: null, sourceApp: null }, true],
    ['the window\'s own item', { path: p, name: 'a.wav', sourceApp: 'drop', range: null, promiseIdentity: false, deleteSource: false, deleteSourceDir: false }, true],
    ['negative start', { path: p, range: { startMs: -1 } }, false],
    ['fractional start', { path: p, range: { startMs: 1.5 } }, false],
    ['empty array', { path: p, range: [] }, false],
    ['three-element array', { path: p, range: [1, 2, 3] }, false],
    ['null flag', { path: p, deleteSource: null }, false],
    ['null promise flag', { path: p, promiseIdentity: null }, false],
    ['null folder flag', { path: p, deleteSourceDir: null }, false],
    ['a text as a flag', { path: p, deleteSource: 'yes' }, false],
    ['no path', { name: 'x' }, false],
    ['a number as the name', { path: p, name: 3 }, false],
  ] as const)('%s', async (_, item, ok) => {
    const fake = new FakeBackend().reply('scratch_add', { added: [1] });
    const r = fake.invoke('scratch_add', { items: [item] });
    if (ok) await expect(r).resolves.toEqual({ added: [1] });
    else await expect(r).rejects.toMatch(/^invalid args `items` for command `scratch_add`: /);
  });

  test('the refusal names the field as the program does', async () => {
    const fake = new FakeBackend().reply('scratch_add', null);
    await expect(fake.invoke('scratch_add', { items: [{ path: p, promiseIdentity: null }] })).rejects.toBe(
      'invalid args `items` for command `scratch_add`: promiseIdentity: invalid type: null, expected a boolean');
    await expect(fake.invoke('scratch_add', {})).rejects.toMatch(/missing required key items$/);
  });
});

describe('the fake back end refuses the import arguments the program refuses', () => {
  const base = {
    ovlibPath: '/b/a.ovlib',
    displayName: 'A',
    searchRoot: '/s',
    precision: 'size',
    finalize: false
  };
  test.each([
    ['no confirmed ids', {}, true],
    ['null confirmed ids', {replaceLibraryIds: null}, true],
    ['ids', {replaceLibraryIds: [1, 4294967295]}, true],
    ['one id alone', {replaceLibraryIds: 3}, false],
    ['a text id', {replaceLibraryIds: ['3']}, false],
    ['a negative id', {replaceLibraryIds: [-1]}, false],
    ['too large an id', {replaceLibraryIds: [4294967296]}, false],
  ] as const)('%s', async (_, extra, ok) => {
    const fake = new FakeBackend().reply('import_library', {libraryId: 1});
    const r = fake.invoke('import_library', {...base, ...extra});
    if (ok)
      await expect(r).resolves.toEqual({libraryId: 1});
    else
      await expect(r).rejects.toMatch(
          /^invalid args `replaceLibraryIds` for command `import_library`: /);
  });
});
