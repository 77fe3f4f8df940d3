// The real window, ready for a benchmark's steps: started, its start page
// shown, and the notices it opens at start closed as a user closes them. Over
// a seeded catalogue the libraries' roots are on no disk, so after the
// first-start guide the library location check opens, and its hint after it;
// while one is open it holds the keyboard (a key typed in the search box does
// nothing), so each is closed by its own close until none has come for a while.
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { sleep, until } = await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);

// How long the window stays free of notices before it counts as settled: the
// location check waits for the guide to close, then for the roots' report.
const QUIET_MS = 3000;

export async function windowReady(session) {
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1'`), 600000, 500);
  const closed = [];
  for (let quietSince = Date.now(); Date.now() - quietSince < QUIET_MS; await sleep(200)) {
    const shut = await session.exec(`const open = [...document.querySelectorAll('ov-info-popup, library-locations-dialog[open]')];
      for (const d of open) d.close();
      return open.map((d) => d.localName);`);
    if (shut.length) {
      closed.push(...shut);
      quietSince = Date.now();
    }
  }
  return closed;
}
