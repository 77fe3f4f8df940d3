// The page the component tests load: the fake back end is in place before any
// view module runs, and tests reach it as window.__fake.
import { useTransportForTests } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';

const fake = new FakeBackend();
for (const quiet of ['log_message', 'set_titlebar_color', 'set_splash_theme', 'set_effective_locale', 'report_search_snapshot', 'history_record', 'save_layout']) {
  fake.reply(quiet, null);
}
fake.reply('begin_play_end_epoch', 7);
// The left pane's collection tree loads with the shell: an empty tree.
fake.reply('get_collection_tree', { folders: [], collections: [] }).reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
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
  // As the start-up script does: the play-end epoch first, then the shell.
  shell: async () => {
    await (await import('../../src/bridge/commands')).initPlayEndEpoch();
    return import('../../src/shell/app-shell');
  },
  list: () => import('../../src/results/result-list'),
  transport: () => import('../../src/transport/app-transport'),
  toasts: () => import('../../src/controls/ov-toast'),
  notify: () => import('../../src/core/notify'),
  i18n: () => import('../../src/i18n/localization'),
  commands: () => import('../../src/bridge/commands'),
  shortcutDialog: () => import('../../src/dialogs/shortcut-settings-dialog'),
  librarySets: () => import('../../src/dialogs/library-set-dialog'),
  license: async () => {
    await import('../../src/dialogs/license-dialog');
    await import('../../src/controls/progress-bar');
  },
  controls: async () => {
    await import('../../src/controls/ov-tab-bar');
    await import('../../src/controls/ov-chip');
    await import('../../src/controls/ov-section-card');
    await import('../../src/controls/ov-menu');
  },
  dialogs: async () => ({
    ...(await import('../../src/dialogs/ov-confirm-dialog')),
    ...(await import('../../src/dialogs/ov-input-dialog')),
    ...(await import('../../src/dialogs/ov-delete-confirm-dialog')),
    ...(await import('../../src/dialogs/delete-messages')),
  }),
};
window.__load = (what) => modules[what]!();
window.__ready = true;
