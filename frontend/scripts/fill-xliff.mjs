// Writes the translations of i18n/translations.json into the extracted XLIFF
// catalogues ({0}, {1} stand for the source's placeholders, in any order), so
// `lit-localize build` can generate the locale modules. Fails on a message
// without a translation (a catalogue must never silently fall back) and on a
// translation that no view uses any more.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';

// One table per group of views (every i18n/translations*.json), so parallel
// work on the views never edits one file. A key in two tables is an error.
const tableFiles = readdirSync(new URL('../i18n/', import.meta.url))
  .filter((f) => /^translations.*\.json$/.test(f))
  .sort();
const table = {};
let missing = 0;
for (const f of tableFiles) {
  for (const [id, row] of Object.entries(JSON.parse(readFileSync(new URL(`../i18n/${f}`, import.meta.url), 'utf8')))) {
    if (id in table) {
      console.error(`translation given twice: ${id} (again in ${f})`);
      missing++;
    }
    table[id] = row;
  }
}
const locales = ['en', 'zh-Hans', 'zh-Hant'];
const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

locales.forEach((locale, column) => {
  const path = new URL(`../xliff/${locale}.xlf`, import.meta.url);
  const text = readFileSync(path, 'utf8');
  const out = text.replace(
    /<trans-unit id="([^"]+)">\n  <source>([\s\S]*?)<\/source>(?:\n  <target>[\s\S]*?<\/target>)?\n<\/trans-unit>/g,
    (_all, id, source) => {
      const row = table[id];
      if (!row) {
        console.error(`no translation for ${id}`);
        missing++;
        return _all;
      }
      const stray = row.find((t) => /\$\{\d+\}/.test(t));
      if (stray) {
        console.error(`placeholder written as \${n} (write {n}) in ${id}: ${stray}`);
        missing++;
      }
      const holders = [...source.matchAll(/<x id="(\d+)" equiv-text="[^"]*"\/>/g)].map((m) => m[0]);
      const target = escape(row[column]).replace(/\{(\d+)\}/g, (_m, n) => holders[Number(n)] ?? `{${n}}`);
      return `<trans-unit id="${id}">\n  <source>${source}</source>\n  <target>${target}</target>\n</trans-unit>`;
    },
  );
  writeFileSync(path, out);
});
const extracted = new Set([...readFileSync(new URL('../xliff/en.xlf', import.meta.url), 'utf8').matchAll(/<trans-unit id="([^"]+)"/g)].map((m) => m[1]));
for (const id of Object.keys(table)) {
  if (!extracted.has(id)) {
    console.error(`translation of a message no view uses: ${id}`);
    missing++;
  }
}
if (missing) process.exit(1);
