// Saving the current search as a smart collection: the stored query of the
// search becomes the editor's starting rules, under a free default name.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { getCollectionTree } from '../bridge/collection-commands';
import type { SearchFields, SortSpec } from '../bridge/commands';
import { FEATURES } from '../core/features';
import { logInfo, logWarn } from '../core/log';
import { notify } from '../core/notify';
import { openSmartEditor } from '../smart/ov-smart-editor-dialog';
import { editorInitFromQuery } from '../smart/smart-rules';
import type { ScopeRef } from '../smart/smart-scope';
import { dedupeName, nameKey } from '../core/names';

export interface SearchConditions {
  query: string;
  scope: readonly ScopeRef[];
  tagIds: readonly number[];
  tagMode: 'AND' | 'OR';
  formatFilters: object | null;
  searchFields: SearchFields;
  sort: SortSpec;
}

// The stored form of a keyword search, as a smart collection keeps it.
export function storedSearchQuery(c: SearchConditions): Record<string, unknown> {
  const ids = (kind: ScopeRef['kind']) => c.scope.filter((r) => r.kind === kind).map((r) => r.id);
  const out: Record<string, unknown> = { version: 1, query: c.query.trim() };
  if (ids('lib').length) out.libraryIds = ids('lib');
  if (ids('dir').length) out.scopeDirIds = ids('dir');
  if (ids('org').length) out.scopeFolderIds = ids('org');
  if (FEATURES.tags && c.tagIds.length) {
    out.tagIds = [...c.tagIds];
    out.tagMode = c.tagMode;
  }
  if (c.formatFilters) out.formatFilters = c.formatFilters;
  out.searchFields = c.searchFields;
  out.sort = { key: c.sort.key, direction: c.sort.direction };
  return out;
}

export interface SmartSaveRequest {
  conditions: SearchConditions;
  ranked: boolean;
  // The format filter is on and lets nothing through.
  formatMatchesNothing: boolean;
  // Tags are shown by their whole paths.
  tagFullPath?: boolean;
  // Reloads the collection tree and shows the new collection.
  reveal(id: number): void;
}

// What the user asked for cannot be saved: said to them, and logged as what
// they did, not as a fault of the program.
function refused(text: string): void {
  logInfo(`smart collection not saved: ${text}`);
  notify.info(text);
}

export async function saveSearchAsSmart(r: SmartSaveRequest): Promise<void> {
  if (!FEATURES.collections) return;
  if (r.ranked) {
    refused(msg('類似検索・意味検索の条件は保存できません (通常の検索条件のみ保存できます)', { id: 'app-shell.smart.ranked-unsupported' }));
    return;
  }
  if (r.formatMatchesNothing) {
    refused(msg('フォーマットフィルタですべて除外されています (何にも一致しない条件は保存できません)', { id: 'app-shell.smart.all-off-condition' }));
    return;
  }
  let names: string[] = [];
  try {
    const tree = await getCollectionTree();
    names = (tree?.collections ?? []).map((c) => nameKey(c.name));
  } catch (e) {
    logWarn(`get_collection_tree: ${errorText(e)}`);
  }
  const q = r.conditions.query.trim();
  const base = q && q !== '*'
    ? msg(str`スマート: ${q}`, { id: 'app-shell.smart.default-name-with-query' })
    : msg('スマートコレクション', { id: 'app-shell.smart.default-name' });
  const result = await openSmartEditor({
    mode: 'create', parentFolderId: null, initialName: dedupeName(base, new Set(names)),
    initial: editorInitFromQuery(storedSearchQuery(r.conditions)), existingNameKeys: names, tagFullPath: r.tagFullPath,
  });
  if (result.saved && result.listId !== null) r.reveal(result.listId);
}
