// Theme application: the root's data-theme, the title-bar colour and the
// splash's stored theme. A generation counter makes a late answer that belongs
// to an earlier choice harmless.
import { getOsTheme, setSplashTheme, setTitlebarColor } from '../bridge/commands';
import { errorText } from '../bridge/bridge';
import { logWarn } from './log';

export type ThemePreference = 'light' | 'dark' | 'auto';
type Theme = 'light' | 'dark';

let generation = 0;
let applied: Theme | null = null;
let pollTimer = 0;
const OS_POLL_MS = 2500;

// "#rgb", "#rrggbb", "rgb(r, g, b)" or "rgba(r, g, b, a)" as "#rrggbb"; else null.
export function toHexColor(value: string): string | null {
  const v = value.trim();
  if (/^#[0-9a-f]{6}$/i.test(v)) return v;
  if (/^#[0-9a-f]{3}$/i.test(v)) return `#${[...v.slice(1)].map((c) => c + c).join('')}`;
  const m = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*[\d.]+\s*)?\)$/i.exec(v);
  if (!m) return null;
  return `#${m.slice(1, 4).map((n) => Math.min(255, Number(n)).toString(16).padStart(2, '0')).join('')}`;
}

export function syncTitlebarColor(): void {
  requestAnimationFrame(() => {
    const raw = getComputedStyle(document.documentElement).getPropertyValue('--bg-chrome').trim();
    const hex = toHexColor(raw);
    if (!hex) {
      console.warn(`syncTitlebarColor: failed to resolve --bg-chrome (got: "${raw}")`);
      return;
    }
    setTitlebarColor(hex).catch((e) => console.warn(`set_titlebar_color: ${errorText(e)}`));
  });
}

function apply(theme: Theme): void {
  if (theme === applied) return;
  applied = theme;
  document.documentElement.dataset.theme = theme;
  window.dispatchEvent(new Event('ov-theme-applied'));
  syncTitlebarColor();
}

async function resolveOsTheme(): Promise<Theme> {
  try {
    return (await getOsTheme()) === 'light' ? 'light' : 'dark';
  } catch {
    return window.matchMedia?.('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
  }
}

export async function applyThemePreference(pref: ThemePreference): Promise<void> {
  const gen = ++generation;
  clearInterval(pollTimer);
  setSplashTheme(pref).catch((e) => logWarn(`スプラッシュ用テーマ設定のキャッシュに失敗: ${errorText(e)}`));
  if (pref !== 'auto') {
    apply(pref);
    return;
  }
  const os = await resolveOsTheme();
  if (gen !== generation) return;
  apply(os);
  pollTimer = window.setInterval(async () => {
    const t = await resolveOsTheme();
    if (gen === generation) apply(t);
  }, OS_POLL_MS);
}

export const currentTheme = (): Theme => (document.documentElement.dataset.theme === 'light' ? 'light' : 'dark');
