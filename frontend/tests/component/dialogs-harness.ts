// The page the DAW, bundle and collection-file dialog tests load: the fake
// back end first, then the dialogs and the toast host on demand.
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
const withToasts = async <T>(load: () => Promise<T>): Promise<T> => {
  await import('../../src/controls/ov-toast');
  return load();
};
const modules: Record<string, () => Promise<unknown>> = {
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
};
window.__load = (what) => modules[what]!();
window.__ready = true;
