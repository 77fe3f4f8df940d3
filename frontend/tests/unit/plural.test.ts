import { describe, expect, test } from 'vitest';
import { byCount, pluralForm } from '../../src/i18n/plural';
import { templates as en } from '../../src/i18n/generated/locales/en';
import { templates as zhHans } from '../../src/i18n/generated/locales/zh-Hans';

describe('plural forms of counts', () => {
  test.each([
    ['en', 1, 'one'],
    ['en', 0, 'other'],
    ['en', 3004, 'other'],
    ['ja', 1, 'other'],
    ['zh-Hans', 1, 'other'],
    ['zh-Hant', 2, 'other'],
  ] as const)('%s %i is %s', (locale, n, want) => {
    expect(pluralForm(n, locale)).toBe(want);
  });

  test('the English status line has a singular and a plural message', () => {
    const text = (t: unknown) => JSON.stringify(t);
    expect(text(en['app-shell.status.items-one'])).toContain(' item"');
    expect(text(en['app-shell.status.items'])).toContain(' items"');
    expect(text(zhHans['app-shell.status.items-one'])).toBe(text(zhHans['app-shell.status.items']));
    expect(byCount(1, { one: () => 'a', other: () => 'b' }, 'en')).toBe('a');
  });
});
