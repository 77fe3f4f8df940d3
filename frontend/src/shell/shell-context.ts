// What many areas of the window share, handed down through context providers
// on the shell: the layout document in force, the seed of the similar search
// shown (with its file once found), for every seed chip, and the collection
// tree the collection pane holds. An element asks for it with a
// ContextConsumer and re-renders when the shell publishes a new value.
import { createContext } from '@lit/context';
import type { Layout } from '../layout/schema';
import type { SeedMenuSeed } from '../search/similar-seed-menu';
import type { CollectionTreeData } from '../trees/collection-tree-model';

export const layoutContext = createContext<Layout>(Symbol('orvane-layout'));

export type ShownSeed = SeedMenuSeed;
export const similarSeedContext = createContext<ShownSeed | null>(Symbol('orvane-similar-seed'));

// The collection tree as the collection pane last loaded it (it loads again
// on every change of collections), read when a menu opens: a row menu's
// "Add to Collection" offers it without asking the program for the whole
// tree again. One reader for the window's life, so no list redraws when the
// tree changes; null where no collection pane is.
// `settled` is the tree once the load a change asked for has come in: the
// collection tabs follow a change from it instead of reading the tree again.
export interface CollectionTreeSource {
  current(): CollectionTreeData | null;
  settled(): Promise<CollectionTreeData | null>;
}
export const collectionTreeContext = createContext<CollectionTreeSource>(Symbol('orvane-collection-tree'));
