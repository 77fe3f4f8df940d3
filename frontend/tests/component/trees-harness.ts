// The page the tree tests load: the fake back end first, then the trees and
// the toast host, reachable as window.__fake and window.__load.
import { useTransportForTests } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';

const fake = new FakeBackend();
for (const quiet of ['log_message', 'set_titlebar_color']) fake.reply(quiet, null);
useTransportForTests(fake);

declare global {
  interface Window {
    __fake: FakeBackend;
    __load: (what: string) => Promise<unknown>;
    __ready: boolean;
  }
}
window.__fake = fake;
const modules: Record<string, () => Promise<unknown>> = {
  collections: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/trees/collection-tree');
  },
  // The section hears the program's announcements and hands them to its tree.
  collectionSection: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/trees/collection-section');
  },
  smart: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/smart/ov-smart-editor-dialog');
  },
  tags: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/trees/tag-tree');
  },
  detail: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/detail/detail-panel');
  },
  libraries: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/trees/library-tree');
  },
  tagCreate: () => import('../../src/detail/ov-tag-create-dialog'),
  overlays: () => import('../../src/overlays/activity-overlays'),
  formatBar: () => import('../../src/filters/format-filter-bar'),
  i18n: () => import('../../src/i18n/localization'),
  shell: async () => {
    for (const [name, value] of [['is_startup_index_ready', true], ['close_splashscreen', null], ['list_libraries', []], ['save_layout', null],
      ['set_effective_locale', null], ['set_splash_theme', null], ['report_search_snapshot', null], ['begin_play_end_epoch', 1],
      ['get_collection_tree', { folders: [], collections: [] }], ['collection_tree_counts', { smart: [], folders: [], collections: [] }]] as const) {
      if (!(fake as unknown as { replies: Map<string, unknown> }).replies.has(name)) fake.reply(name, value);
    }
    await (await import('../../src/bridge/commands')).initPlayEndEpoch();
    return import('../../src/shell/app-shell');
  },
};
window.__load = (what) => modules[what]!();
window.__ready = true;
