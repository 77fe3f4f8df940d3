// The localisation runtime: Japanese is written in the views, the other three
// languages load on demand from their generated catalogue chunks.
import { configureLocalization } from '@lit/localize';
import { sourceLocale, targetLocales } from './generated/locale-codes';
import { LOCALES, type Locale } from './detect';
import { setEffectiveLocale } from '../bridge/window-commands';

const catalogues = import.meta.glob('./generated/locales/*.ts');

const { getLocale, setLocale: setRuntimeLocale } = configureLocalization({
  sourceLocale,
  targetLocales,
  loadLocale: (locale) => {
    const load = catalogues[`./generated/locales/${locale}.ts`] ?? catalogues['./generated/locales/en.ts']!;
    return load() as ReturnType<Parameters<typeof configureLocalization>[0]['loadLocale']>;
  },
});

export { getLocale };

// Switches the page: the runtime lets only the latest switch complete, so
// switching away and back before a catalogue arrives ends on the last choice.
export async function switchLocale(code: string, tellNative = true): Promise<void> {
  if (!(LOCALES as readonly string[]).includes(code)) throw new Error(`unknown locale ${code}`);
  await setRuntimeLocale(code);
  if (getLocale() !== code) return;
  document.documentElement.lang = code;
  if (tellNative) setEffectiveLocale(code as Locale).catch(() => {});
}
