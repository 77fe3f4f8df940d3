// The page the tree tests load: the fake back end first, then the trees and
// the toast host, reachable as window.__fake and window.__load.
import { useTransport } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';

const fake = new FakeBackend();
for (const quiet of ['log_message', 'set_titlebar_color']) fake.reply(quiet, null);
useTransport(fake);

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
  smart: async () => {
    await import('../../src/controls/ov-toast');
    return import('../../src/smart/ov-smart-editor-dialog');
  },
};
window.__load = (what) => modules[what]!();
window.__ready = true;
