// The user guide's Settings page has a row for every tab the settings dialog
// shows, under the tab's own label, in every language.
// @ts-expect-error node's own modules are not among the page's types
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';
import { FEATURES } from '../../src/core/features';
import { settingsTabs } from '../../src/dialogs/settings-model';
import { templates as en } from '../../src/i18n/generated/locales/en';
import { templates as zhHans } from '../../src/i18n/generated/locales/zh-Hans';
import { templates as zhHant } from '../../src/i18n/generated/locales/zh-Hant';

const GUIDE = readFileSync(new URL('../../public/help/index.html', import.meta.url), 'utf8');
const DIALOG = readFileSync(new URL('../../src/dialogs/settings-dialog.ts', import.meta.url), 'utf8');

// Japanese is the source language: its labels are the dialog's own texts.
function japaneseLabel(id: string): string {
  const found = DIALOG.match(new RegExp(`msg\\('([^']*)', \\{ id: '${id.replace(/\./g, '\\.')}' \\}\\)`));
  expect(found, id).not.toBeNull();
  return found![1];
}

const LABELS: Record<string, (id: string) => string> = {
  ja: japaneseLabel,
  en: (id) => String((en as Record<string, unknown>)[id]),
  'zh-Hans': (id) => String((zhHans as Record<string, unknown>)[id]),
  'zh-Hant': (id) => String((zhHant as Record<string, unknown>)[id]),
};

test.each(Object.keys(LABELS))('the %s Settings page has a row for every tab of the dialog', (lang) => {
  const start = GUIDE.indexOf(`<section id="${lang}-settings">`);
  expect(start).toBeGreaterThan(-1);
  const page = GUIDE.slice(start, GUIDE.indexOf('</section>', start));
  const missing = settingsTabs(FEATURES.dawIntegration)
    .map((tab) => LABELS[lang](`settings.tab.${tab}`))
    .filter((label) => !page.includes(`<tr><td>${label}</td>`));
  expect(missing).toEqual([]);
});
