// A library tree node as a scope reference, and the reference's key.
import type { ScopeRef } from '../smart/smart-scope';
import type { LibNode } from './library-tree-model';

// The node's reference; a folder the scan has not numbered yet has none.
export const refOf = (n: LibNode): ScopeRef | null => {
  if (n.kind === 'lib') return { kind: 'lib', id: n.library.id, libraryId: n.library.id };
  if (n.kind === 'org') return { kind: 'org', id: n.folder.id, libraryId: null };
  return n.node.dirId === null ? null : { kind: 'dir', id: n.node.dirId, libraryId: n.libraryId };
};

export const refKey = (r: ScopeRef) => `${r.kind}:${r.id}`;
