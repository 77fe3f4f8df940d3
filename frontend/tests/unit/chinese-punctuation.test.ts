// Chinese texts punctuate with full-width marks: a comma between Chinese
// words (or after a number or a name before them, or before a value that
// leads into Chinese words) is "，", a colon after Chinese words "：", a
// question mark after them "？", a semicolon beside them "；", and brackets
// holding or touching Chinese words "（ ）", never the ASCII marks. A "?" in
// quotes is the label of the guide's button, not a question.
import { expect, test } from 'vitest';
import { templates as zhHans } from '../../src/i18n/generated/locales/zh-Hans';
import { templates as zhHant } from '../../src/i18n/generated/locales/zh-Hant';

const HAN = '[\\u4e00-\\u9fff「“]';
const CHINESE = '[\\u4e00-\\u9fff]';
const FAULTS: ReadonlyArray<[string, RegExp]> = [
  ['an ASCII comma', new RegExp(`${CHINESE},|,\\s*${HAN}|,\\s*\\{\\}\\s*${CHINESE}`)],
  ['an ASCII colon', new RegExp(`[\\u4e00-\\u9fff」”』）] ?:`)],
  ['an ASCII question mark', new RegExp(`[\\u4e00-\\u9fff」”』）] ?\\?`)],
  ['an ASCII semicolon', new RegExp(`[\\u4e00-\\u9fff）] ?;|; ?${CHINESE}`)],
  ['an ASCII bracket', new RegExp(`\\([^()]*${CHINESE}[^()]*\\)|${CHINESE} ?\\(|\\) ?${CHINESE}`)],
];

test.each([['zh-Hans', zhHans], ['zh-Hant', zhHant]])('%s has no ASCII comma, colon, question mark, semicolon or bracket beside Chinese words', (_locale, templates) => {
  const texts = Object.entries(templates)
    .map(([id, t]) => [id, typeof t === 'string' ? t : (t as { strings: readonly string[] }).strings.join('{}')] as const);
  const faults = FAULTS.flatMap(([mark, pattern]) => texts.filter(([, text]) => pattern.test(text)).map(([id, text]) => `${mark}: ${id}: ${text}`));
  expect(faults).toEqual([]);
});
