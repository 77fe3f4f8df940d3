// The page the transport tests load: the fake back end first, then the
// transport panel, the playback orchestrator or the whole shell on demand.
import { useTransportForTests } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';

const fake = new FakeBackend();
for (const quiet of ['log_message', 'set_titlebar_color', 'set_splash_theme', 'set_effective_locale', 'report_search_snapshot', 'save_layout',
  'set_audio_volume', 'set_audio_speed', 'set_audio_loop', 'stop_audio']) {
  fake.reply(quiet, null);
}
fake.reply('begin_play_end_epoch', 7).reply('history_record', false).reply('check_keys', []).reply('history_played_keys', [])
  .reply('history_played_keys_since', []);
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
  shell: async () => {
    await (await import('../../src/bridge/commands')).initPlayEndEpoch();
    return import('../../src/shell/app-shell');
  },
  transport: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/transport/app-transport');
  },
  orchestrator: () => import('../../src/transport/playback-orchestrator'),
};
window.__load = (what) => modules[what]!();
window.__ready = true;
