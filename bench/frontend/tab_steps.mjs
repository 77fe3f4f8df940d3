// Steps of the result and collection tabs in the real window, as a user
// takes them, shared by the benchmarks of tabs and of a long session.
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { until } = await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);

export const SHELL = `const shell = document.querySelector('app-shell');`;

// Every row of the shown list draws its waveform (fetched a moment after the
// list settles), as a user's rows show them: a row's canvas is painted well
// above its middle near its start, where a row without peaks draws only a
// middle line.
export const wavesDrawn = (session, what) => until(`the waveforms of ${what}`, () => session.exec(`${SHELL}
  const canvases = [...(shell.centre.list?.shadowRoot.querySelectorAll('canvas.wave') ?? [])];
  const drawn = (c) => { if (c.width < 20 || c.height < 5) return false;
    const line = c.getContext('2d').getImageData(0, Math.floor(c.height * 0.4), Math.floor(c.width / 20), 1).data;
    for (let i = 3; i < line.length; i += 4) if (line[i] > 0) return true; return false; };
  return canvases.length > 0 && canvases.every(drawn)`), 60000, 200);

export async function search(session, word) {
  // Typed, then run as Enter runs it (a made-up key event does not reach the box's history list).
  await session.exec(`${SHELL} const bar = shell.shadowRoot.querySelector('search-bar'); const input = bar.shadowRoot.querySelector('input');
    input.value = ${JSON.stringify(word)}; input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    bar.run(undefined);`);
  await until(`the rows of ${word}`, () => session.exec(`${SHELL} const list = shell.centre.list;
    return !shell.searching && shell.rows.length > 0 && shell.query === ${JSON.stringify(word)} && !!list?.shadowRoot.querySelector('.row')`), 60000, 100);
  return session.exec(`${SHELL} return shell.rows.length`);
}

export const showTab = (session, id) => session.exec(`${SHELL} shell.resultTabs.activate(${JSON.stringify(id)}); shell.requestUpdate();`);
