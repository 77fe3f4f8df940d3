// A similar search whose seed cannot be searched from says why in the
// window's language: a seed whose results the full disk would not take says
// so with the database's words and what to do, never that it is preparing.
import { expect, test } from 'vitest';
import { gatherEnglishNotices } from './english-notices';

const messages = gatherEnglishNotices();

test.each([
  ['a seed whose results could not be stored', 'SIMILAR_SEED_UNSTORED: sqlite error: database or disk is full',
    'The analysis results of this sound could not be stored (sqlite error: database or disk is full), so the similarity '
    + "search cannot run: the data folder's disk is full. Free some space on it; the analysis then stores them by itself."],
  ['a seed still waiting', 'SIMILAR_SEED_NOT_READY', 'Preparing similarity search…'],
  ['a seed whose file could not be read', 'SIMILAR_SEED_ANALYSIS_FAILED',
    'This sound could not be analyzed, so the similarity search cannot run. Please check whether the file is damaged.'],
])('%s', async (_name, rejection, shown) => {
  const { resetNotifyStateForTests } = await import('../../src/core/notify');
  const { showRankedFailure } = await import('../../src/search/search-orchestrator');
  resetNotifyStateForTests();
  showRankedFailure(rejection);
  expect(messages).toEqual([shown]);
});
