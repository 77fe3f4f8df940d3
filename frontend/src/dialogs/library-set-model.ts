// Drafts of the library sets being edited: names made unique, checks before
// applying, and the one call that writes them all.
import { msg, str } from '@lit/localize';
import { dedupeName, nameKey } from '../core/names';

export interface LibrarySetDraft {
  uuid: string | null;
  key: string;
  name: string;
  libraryIds: number[];
}

// "name", else "name (1)", "name (2)" ... free among the other drafts.
export function uniqueName(base: string, drafts: readonly LibrarySetDraft[]): string {
  return dedupeName(base, new Set(drafts.map((d) => nameKey(d.name))));
}

// The message that stops a draft from being applied, or null. Of two equal
// names the later one in the list is the one to change.
export function draftError(d: LibrarySetDraft, drafts: readonly LibrarySetDraft[]): string | null {
  const name = d.name.trim();
  if (!name) return msg('ライブラリセット名を入力してください', { id: 'library-set.err-empty' });
  const before = drafts.slice(0, Math.max(0, drafts.findIndex((o) => o.key === d.key)));
  if (before.some((o) => nameKey(o.name) === nameKey(name))) {
    return msg(str`「${name}」という名前のライブラリセットはすでにあります`, { id: 'library-set.err-duplicate' });
  }
  return null;
}

// The first draft, in list order, that cannot be applied.
export function firstInvalid(drafts: readonly LibrarySetDraft[]): { key: string; error: string } | null {
  for (const d of drafts) {
    const error = draftError(d, drafts);
    if (error) return { key: d.key, error };
  }
  return null;
}

export function moveDraft(drafts: readonly LibrarySetDraft[], from: number, dropIndex: number): LibrarySetDraft[] {
  const to = dropIndex > from ? dropIndex - 1 : dropIndex;
  if (to === from) return [...drafts];
  const out = [...drafts];
  const [d] = out.splice(from, 1);
  out.splice(to, 0, d!);
  return out;
}

export const applyInput = (drafts: readonly LibrarySetDraft[], removed: readonly string[], known: readonly number[]) => ({
  deleted: [...removed],
  sets: drafts.map((d) => ({ uuid: d.uuid, name: d.name.trim(), libraryIds: [...d.libraryIds] })),
  knownLibraryIds: [...known],
});
