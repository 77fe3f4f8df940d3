// The notices the window would show in English: the locale is switched once,
// and each test gathers the `ov-notify` messages of its own run afresh.
import { afterEach, beforeAll, beforeEach, vi } from 'vitest';

export function gatherEnglishNotices(): string[] {
  const messages: string[] = [];
  beforeAll(async () => {
    vi.stubGlobal('document', { documentElement: { lang: '' } });
    vi.stubGlobal('window', new EventTarget());
    const { switchLocale } = await import('../../src/i18n/localization');
    await switchLocale('en', false);
  });
  beforeEach(() => {
    messages.length = 0;
    const win = new EventTarget();
    win.addEventListener('ov-notify', (e) => messages.push((e as CustomEvent<{ message: string }>).detail.message));
    vi.stubGlobal('window', win);
  });
  afterEach(() => vi.unstubAllGlobals());
  return messages;
}
