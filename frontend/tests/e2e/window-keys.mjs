// What the window journeys do with the keyboard in the real window: keys
// pressed together through WebDriver, and the language switched from the
// settings dialog as a user does.
import { until } from './webdriver.mjs';

const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;

// Presses `values` together (a modifier first), then lets them go in reverse.
export const keys = (session, ...values) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys',
  actions: values.map((v) => ({ type: 'keyDown', value: v })).concat([...values].reverse().map((v) => ({ type: 'keyUp', value: v }))) }] });

export async function switchLanguage(session, code) {
  await session.exec(`document.querySelector('app-shell').settingsHost.openSettings(null)`);
  await until('the settings dialog', () => session.exec(`${SR} return !!sr.querySelector('settings-dialog')`), 15000);
  await session.exec(`${SR} sr.querySelector('settings-dialog').dispatchEvent(new CustomEvent('locale-changed', { detail: { value: arguments[0] } }))`, [code]);
  await until(`the ${code} texts`, () => session.exec(`return document.documentElement.lang === arguments[0] || document.querySelector('app-shell').layout.locale === arguments[0]`, [code]), 15000);
  await keys(session, '\uE00C');
  await until('the settings dialog closed', () => session.exec(`${SR} const d = sr.querySelector('settings-dialog'); return !d || !d.open;`), 15000);
}
