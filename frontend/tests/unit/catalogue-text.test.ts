// The window shows every translated message as plain text: an HTML entity in a
// catalogue ("Settings &gt; System") would be shown as written.
import { expect, test } from 'vitest';
import { templates as en } from '../../src/i18n/generated/locales/en';
import { templates as zhHans } from '../../src/i18n/generated/locales/zh-Hans';
import { templates as zhHant } from '../../src/i18n/generated/locales/zh-Hant';

test.each([['en', en], ['zh-Hans', zhHans], ['zh-Hant', zhHant]])('%s holds no HTML entity', (_locale, templates) => {
  const entities = Object.entries(templates)
    .map(([id, t]) => [id, typeof t === 'string' ? t : (t as { strings: readonly string[] }).strings.join('{}')] as const)
    .filter(([, text]) => /&(lt|gt|amp|quot|#\d+);/.test(text))
    .map(([id, text]) => `${id}: ${text}`);
  expect(entities).toEqual([]);
});
