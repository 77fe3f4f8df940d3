// The locale of a first launch, from the browser's language list.
export type Locale = 'ja' | 'en' | 'zh-Hans' | 'zh-Hant';
export const LOCALES: readonly Locale[] = ['ja', 'en', 'zh-Hans', 'zh-Hant'];

export function detectLocale(languages: readonly string[]): Locale {
  for (const raw of languages) {
    const l = raw.toLowerCase();
    if (l.startsWith('ja')) return 'ja';
    if (l.startsWith('en')) return 'en';
    if (l.startsWith('zh')) {
      return ['hant', '-tw', '-hk', '-mo'].some((m) => l.includes(m)) ? 'zh-Hant' : 'zh-Hans';
    }
  }
  return 'en';
}
