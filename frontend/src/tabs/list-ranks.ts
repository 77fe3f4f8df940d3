// Which rank numbers the shown list draws in its `#` column: a collection
// list its stored positions (smart and combined lists, which have no order
// of their own, none); the result pane those of its tab.
import { NO_RANKS, storedOrderRanks, type RankNumbers } from '../results/result-list-ranks';
import type { CollectionTabs } from './collection-tabs';
import type { ResultTabs } from './result-tabs';

export function collectionRanks(collections: CollectionTabs): RankNumbers {
  const l = collections.list;
  return l && !l.smart && !l.combined ? storedOrderRanks(l.rows) : NO_RANKS;
}

export const listRanks = (inCollection: boolean, results: ResultTabs, collections: CollectionTabs, search: RankNumbers): RankNumbers =>
  inCollection ? collectionRanks(collections) : results.rankNumbers(search);
