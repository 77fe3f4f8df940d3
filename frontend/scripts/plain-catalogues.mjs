// The catalogue tool writes each translation as HTML text, so "Settings >
// System" lands as "Settings &gt; System"; the window shows every message as
// plain text, where the entity would be read as written. This turns the three
// entities it writes back into their characters in the generated modules.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';

const dir = new URL('../src/i18n/generated/locales/', import.meta.url);
for (const name of readdirSync(dir).filter((f) => f.endsWith('.ts'))) {
  const path = new URL(name, dir);
  const text = readFileSync(path, 'utf8');
  const plain = text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  if (plain !== text) writeFileSync(path, plain);
}
