// Hands every element of the window the collection tree the collection pane
// holds (see collectionTreeContext).
import type { ReactiveControllerHost } from 'lit';
import { ContextProvider } from '@lit/context';
import type { CollectionTree } from '../trees/collection-tree';
import { collectionTreeContext } from './shell-context';

export interface CollectionTreeSourceHost extends ReactiveControllerHost, HTMLElement {
  readonly collectionSection: { readonly tree: CollectionTree | null } | null;
}

export function provideCollectionTree(host: CollectionTreeSourceHost): void {
  new ContextProvider(host, {
    context: collectionTreeContext,
    initialValue: { current: () => host.collectionSection?.tree?.data ?? null },
  });
}
