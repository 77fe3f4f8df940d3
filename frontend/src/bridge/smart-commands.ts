// Smart collections: their rule (stored as JSON text), its preview count, and
// the user's rule templates, typed.
import { invoke } from './bridge';

export const smartQueryPreview = (queryJson: string) => invoke<{ count: number; broken: boolean; refsBroken?: boolean }>('smart_query_preview', { queryJson });
// Answers the new list's id.
export const createSmartCollection = (name: string, parentFolderId: number | null, queryJson: string) =>
  invoke<number>('create_smart_collection', { name, parentFolderId, queryJson });
export const updateSmartQuery = (listId: number, queryJson: string) => invoke<void>('update_smart_query', { listId, queryJson });

// The templates are one JSON text; null when none were saved.
export const loadSmartTemplates = () => invoke<string | null>('load_smart_templates');
export const saveSmartTemplates = (payload: string) => invoke<void>('save_smart_templates', { payload });
