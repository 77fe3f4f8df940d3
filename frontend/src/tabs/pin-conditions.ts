// A scope node of the library tree's selection, in the form a pin keeps.
import type { ScopeRef } from '../smart/smart-scope';
import type { SavedScopeNode } from './result-tabs';

export interface ScopeNodeDetail {
  ref: ScopeRef;
  name: string;
  color: string | null;
  path?: string;
}

export function savedScopeNode(n: ScopeNodeDetail): SavedScopeNode {
  const r = n.ref;
  return {
    kind: r.kind === 'lib' ? 'library' : r.kind,
    name: n.name,
    libraryId: r.libraryId,
    dirPath: r.kind === 'dir' ? n.path ?? null : null,
    folderId: r.kind === 'org' ? r.id : null,
    color: n.color ?? null,
  };
}
