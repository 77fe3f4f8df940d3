// Feature switches that components test before offering a feature.
export const FEATURES = Object.freeze({
  tags: true,
  tagMatchMode: true,
  collections: true,
  recent: true,
  formatFilter: true,
  rating: true,
  semanticSearch: false,
  dawIntegration: true,
  dawLive: false,
});
