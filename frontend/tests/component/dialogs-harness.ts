// The page the dialog tests load (settings, UCS auto-tag, input, DAW, bundle,
// collection file): the fake
// back end first, then the dialogs and the toast host on demand.
import { useTransportForTests } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';

const fake = new FakeBackend();
for (const quiet of ['log_message', 'set_titlebar_color', 'set_splash_theme', 'set_effective_locale', 'report_search_snapshot', 'save_layout']) {
  fake.reply(quiet, null);
}
useTransportForTests(fake);

declare global {
  interface Window {
    __fake: FakeBackend;
    __load: (what: string) => Promise<unknown>;
    __ready: boolean;
  }
}
window.__fake = fake;
const withToasts = async <T>(load: () => Promise<T>): Promise<T> => {
  await import('../../src/controls/ov-toast');
  if (!document.querySelector('ov-toast')) document.body.append(document.createElement('ov-toast'));
  return load();
};
const modules: Record<string, () => Promise<unknown>> = {
  // The DAW tab has tests of its own: its preferences are not fetched here.
  settings: () => withToasts(async () => {
    const m = await import('../../src/dialogs/settings-dialog');
    m.SettingsDialog.prefetchDaw = () => {};
    return m;
  }),
  ucs: () => withToasts(() => import('../../src/dialogs/ucs-autotag-dialog')),
  shell: async () => {
    const layout = JSON.stringify({ __schema_version: 39, locale: 'ja', theme: 'dark', shownPopups: ['user-guide-intro'] });
    for (const [name, value] of [['is_startup_index_ready', true], ['close_splashscreen', null], ['list_libraries', []], ['load_layout', layout],
      ['begin_play_end_epoch', 1], ['get_collection_tree', { folders: [], collections: [] }], ['list_audio_devices', []],
      ['collection_tree_counts', { smart: [], folders: [], collections: [] }], ['set_mcp_search_fields', null], ['get_os_theme', 'dark']] as const) {
      if (!(fake as unknown as { replies: Map<string, unknown> }).replies.has(name)) fake.reply(name, value);
    }
    await (await import('../../src/bridge/commands')).initPlayEndEpoch();
    return import('../../src/shell/app-shell');
  },
  daw: () => withToasts(async () => ({
    ...(await import('../../src/dialogs/daw-send')),
    ...(await import('../../src/dialogs/daw-send-whole-dialog')),
    ...(await import('../../src/dialogs/daw-settings-panel')),
    ...(await import('../../src/dialogs/daw-flow')),
  })),
  libraryIo: () => withToasts(() => import('../../src/dialogs/library-bundle-dialog')),
  collectionIo: () => withToasts(async () => {
    await import('../../src/dialogs/ov-input-dialog');
    return import('../../src/dialogs/collection-file-dialog');
  }),
  overlays: () => import('../../src/overlays/activity-overlays'),
  i18n: () => import('../../src/i18n/localization'),
};
window.__load = (what) => modules[what]!();
window.__ready = true;
