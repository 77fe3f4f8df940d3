// What many areas of the window share, handed down through context providers
// on the shell: the layout document in force and the keyboard and mouse
// bindings. An element asks for them with a ContextConsumer and re-renders
// when the shell publishes a new value.
import { createContext } from '@lit/context';
import type { Layout } from '../layout/schema';
import type { MouseBindings, Shortcuts } from '../core/shortcuts';

export const layoutContext = createContext<Layout>(Symbol('orvane-layout'));

export interface InputBindings {
  shortcuts: Shortcuts;
  mouse: MouseBindings;
}
export const bindingsContext = createContext<InputBindings>(Symbol('orvane-input-bindings'));
