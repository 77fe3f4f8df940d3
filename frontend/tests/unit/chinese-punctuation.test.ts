// Chinese texts punctuate with full-width marks: a comma between Chinese
// words (or after a number or a name before them) is "，", never ",".
import { expect, test } from 'vitest';
import { templates as zhHans } from '../../src/i18n/generated/locales/zh-Hans';
import { templates as zhHant } from '../../src/i18n/generated/locales/zh-Hant';

const HAN = '[\\u4e00-\\u9fff「“]';
const asciiComma = new RegExp(`[\\u4e00-\\u9fff],|,${HAN}`);

test.each([['zh-Hans', zhHans], ['zh-Hant', zhHant]])('%s has no ASCII comma beside Chinese words', (_locale, templates) => {
  const faults = Object.entries(templates)
    .map(([id, t]) => [id, typeof t === 'string' ? t : (t as { strings: readonly string[] }).strings.join('{}')] as const)
    .filter(([, text]) => asciiComma.test(text))
    .map(([id, text]) => `${id}: ${text}`);
  expect(faults).toEqual([]);
});
