// Hands every element of the window the collection tree the collection pane
// holds (see collectionTreeContext).
import type { ReactiveControllerHost } from 'lit';
import { ContextProvider } from '@lit/context';
import type { CollectionTree } from '../trees/collection-tree';
import { collectionTreeContext, type CollectionTreeSource } from './shell-context';

export interface CollectionTreeSourceHost extends ReactiveControllerHost, HTMLElement {
  readonly collectionSection: { readonly tree: CollectionTree | null } | null;
}

export function collectionTreeSource(host: CollectionTreeSourceHost): CollectionTreeSource {
  return {
    current: () => host.collectionSection?.tree?.data ?? null,
    settled: async () => {
      const tree = host.collectionSection?.tree;
      return tree ? tree.settled() : null;
    },
  };
}

export function provideCollectionTree(host: CollectionTreeSourceHost, source: CollectionTreeSource): void {
  new ContextProvider(host, { context: collectionTreeContext, initialValue: source });
}
