// An assistant's edit of the user rules waiting for the user's word, typed.
import { invoke } from './bridge';

// Each side null when there was (is) no rules file.
export interface AiRulesChange {
  previous: string | null;
  current: string | null;
}

// null when no edit is waiting.
export const getAiRulesChange = () => invoke<AiRulesChange | null>('get_ai_rules_change');
// Reverts (true) or keeps (false) the assistant's text.
export const resolveAiRulesChange = (revert: boolean) => invoke<void>('resolve_ai_rules_change', { revert });
