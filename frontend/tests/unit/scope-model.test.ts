import { describe, expect, it } from 'vitest';
import { effectiveColors, scopeKey, toggleScopeRef, type ScopeData, type ScopeRef } from '../../src/scope/scope-model';

// org 1 (red) > org 2 > library 10 (transparent) with folders a > b; library 20 at the top.
const data: ScopeData = {
  folders: [
    { id: 1, name: 'Work', parentFolderId: null, color: '#e5484d' },
    { id: 2, name: 'Sub', parentFolderId: 1, color: null },
  ],
  libraries: [
    { id: 10, name: 'Foley', parentFolderId: 2, color: 'transparent' },
    { id: 20, name: 'Amb', parentFolderId: null, color: null },
  ],
  trees: new Map([
    [10, [{ name: 'a', path: 'a', dirId: 100, color: null, children: [{ name: 'b', path: 'a/b', dirId: 101, color: '#46a758', children: [] }] }]],
    [20, []],
  ]),
};

const lib = (libraryId: number): ScopeRef => ({ kind: 'library', libraryId });
const dir = (libraryId: number, dirId: number): ScopeRef => ({ kind: 'dir', libraryId, dirId });
const org = (folderId: number): ScopeRef => ({ kind: 'org', folderId });
const keys = (refs: ScopeRef[]) => refs.map(scopeKey);

describe('scope selection', () => {
  it('a folder after its library leaves the folder; the library after it leaves the library; twice leaves nothing', () => {
    let s = toggleScopeRef(data, [], lib(10));
    s = toggleScopeRef(data, s, dir(10, 101));
    expect(keys(s)).toEqual(['dir:10:101']);
    s = toggleScopeRef(data, s, lib(10));
    expect(keys(s)).toEqual(['lib:10']);
    expect(toggleScopeRef(data, s, lib(10))).toEqual([]);
  });

  it('an organising folder takes out what lies inside it and the folders above it', () => {
    let s = toggleScopeRef(data, [], org(1));
    s = toggleScopeRef(data, s, lib(20));
    s = toggleScopeRef(data, s, org(2));
    expect(keys(s)).toEqual(['lib:20', 'org:2']);
    s = toggleScopeRef(data, s, dir(10, 100));
    expect(keys(s)).toEqual(['lib:20', 'dir:10:100']);
    expect(keys(toggleScopeRef(data, s, dir(10, 101)))).toEqual(['lib:20', 'dir:10:101']);
  });
});

it('a transparent library inside a red folder shows no colour and passes none down', () => {
  const c = effectiveColors(data);
  expect(c.get('org:1')).toBe('#e5484d');
  expect(c.get('org:2')).toBe('#e5484d');
  expect(c.get('lib:10')).toBeNull();
  expect(c.get('10:a')).toBeNull();
  expect(c.get('10:a/b')).toBe('#46a758');
  expect(c.get('lib:20')).toBeNull();
});
