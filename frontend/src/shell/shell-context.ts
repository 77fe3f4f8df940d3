// What many areas of the window share, handed down through context providers
// on the shell: the layout document in force, and the seed of the similar
// search shown (with its file once found), for every seed chip. An element
// asks for it with a ContextConsumer and re-renders when the shell publishes
// a new value.
import { createContext } from '@lit/context';
import type { Layout } from '../layout/schema';
import type { SeedMenuSeed } from '../search/similar-seed-menu';

export const layoutContext = createContext<Layout>(Symbol('orvane-layout'));

export type ShownSeed = SeedMenuSeed;
export const similarSeedContext = createContext<ShownSeed | null>(Symbol('orvane-similar-seed'));
