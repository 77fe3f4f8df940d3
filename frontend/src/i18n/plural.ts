// The plural category of a count in the language shown, for choosing between
// a message's singular and plural forms (messages carry no plural syntax of
// their own). Japanese and Chinese have one form; English two.
import { getLocale } from './localization';

export type PluralForm = 'one' | 'other';

const rules = new Map<string, Intl.PluralRules>();

export function pluralForm(n: number, locale: string = getLocale()): PluralForm {
  let r = rules.get(locale);
  if (!r) {
    r = new Intl.PluralRules(locale);
    rules.set(locale, r);
  }
  return r.select(n) === 'one' ? 'one' : 'other';
}

// Picks the message of the count's form; both are built only when asked for.
export function byCount<T>(n: number, forms: { one: () => T; other: () => T }, locale?: string): T {
  return pluralForm(n, locale) === 'one' ? forms.one() : forms.other();
}
