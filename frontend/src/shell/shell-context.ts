// What many areas of the window share, handed down through context providers
// on the shell: the layout document in force. An element asks for it with a
// ContextConsumer and re-renders when the shell publishes a new value.
import { createContext } from '@lit/context';
import type { Layout } from '../layout/schema';

export const layoutContext = createContext<Layout>(Symbol('orvane-layout'));
