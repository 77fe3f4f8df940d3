// @ts-expect-error node's own modules are not among the page's types
import { readdirSync, readFileSync } from 'node:fs';
import { configureLocalization } from '@lit/localize';
import { beforeAll, describe, expect, test, vi } from 'vitest';
import { noticeInWindow } from '../../src/core/native-texts';

// Every refusal the clip, drag and library transfer commands can send the window, read from
// their native sources: a Japanese literal returned as a failure (or kept in
// a constant), with a stand-in where the code splices in a path or a reason.
// Each must reach every window language translated, the stand-in kept.
const ROOT = new URL('../../../', import.meta.url);
const SOURCES: string[] = [
  ...(readdirSync(new URL('app/commands/export/src/', ROOT)) as string[]).filter((f) => f.endsWith('.cpp'))
    .map((f) => `app/commands/export/src/${f}`),
  'app/domain/export/src/clip_folder.cpp',
  ...(readdirSync(new URL('app/commands/transfer/src/', ROOT)) as string[]).filter((f) => f.endsWith('.cpp'))
    .map((f) => `app/commands/transfer/src/${f}`),
];
const DETAIL = '/mnt/clips';
const JAPANESE = /[\u3040-\u30ff\u4e00-\u9fff]/;
const KANA = /[\u3040-\u30ff]/;

type Piece = { literal: string } | { code: string };

// The statements of a C++ file as literals and the code between them,
// comments left out.
function statements(source: string): Piece[][] {
  const out: Piece[][] = [];
  let pieces: Piece[] = [];
  let code = '';
  const flushCode = () => { if (code.trim()) pieces.push({ code }); code = ''; };
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '/' && source[i + 1] === '/') { i = source.indexOf('\n', i); if (i < 0) break; continue; }
    if (c === '/' && source[i + 1] === '*') { i = source.indexOf('*/', i) + 1; continue; }
    if (c === "'" ) { const end = source.indexOf("'", i + (source[i + 1] === '\\' ? 3 : 2)); code += source.slice(i, end + 1); i = end; continue; }
    if (c === '"') {
      flushCode();
      let text = '';
      for (i++; source[i] !== '"'; i++) text += source[i] === '\\' ? source[++i] : source[i];
      const last = pieces[pieces.length - 1];
      if (last && 'literal' in last) last.literal += text;  // adjacent literals are one
      else pieces.push({ literal: text });
      continue;
    }
    if (c === ';' || c === '{' || c === '}') {
      flushCode();
      if (pieces.length) out.push(pieces);
      pieces = [];
      continue;
    }
    code += c;
  }
  return out;
}

// The text a refusal statement sends, a stand-in for each spliced value.
function refusalText(pieces: Piece[]): string | null {
  const code = pieces.flatMap((p) => ('code' in p ? [p.code] : [])).join(' ');
  if (/logging::/.test(code) || !/unexpected\(|constexpr/.test(code)) return null;
  const literals = pieces.map((p, i) => ({ p, i })).filter(({ p }) => 'literal' in p && JAPANESE.test(p.literal));
  if (!literals.length) return null;
  const first = literals[0].i;
  const last = literals[literals.length - 1].i;
  let text = '';
  for (let i = first; i <= last; i++) {
    const p = pieces[i];
    text += 'literal' in p ? p.literal.replace(/\{[^}]*\}/g, DETAIL) : DETAIL;
  }
  const after = pieces[last + 1];
  if (after && 'code' in after && /^[\s)]*\+/.test(after.code)) text += DETAIL;
  return text;
}

const refusals = [...new Set(SOURCES.flatMap((file) =>
  statements(readFileSync(new URL(file, ROOT), 'utf8') as string).map(refusalText).filter((t): t is string => t !== null)))];

const LOCALES = ['en', 'zh-Hans', 'zh-Hant'] as const;
let setLocale: (locale: string) => Promise<void>;

beforeAll(() => {
  vi.stubGlobal('window', new EventTarget());
  ({ setLocale } = configureLocalization({
    sourceLocale: 'ja',
    targetLocales: [...LOCALES],
    loadLocale: (locale) => import(`../../src/i18n/generated/locales/${locale}.ts`),
  }));
});

describe('the clip, drag and transfer commands\' refusals in the window', () => {
  test('the sources give the refusals the commands return', () => {
    // The reader finds the whole texts, spliced ones and constants alike.
    expect(refusals).toContain('ドキュメントフォルダを特定できません。設定 > システムでクリップ保存フォルダを選んでください');
    expect(refusals).toContain(`クリップ保存フォルダを作れません: ${DETAIL}`);
    expect(refusals).toContain(`切り出しを始められませんでした: ${DETAIL}`);
    expect(refusals).toContain(`クリップボード読み取りタスクの実行に失敗: ${DETAIL}`);
    expect(refusals.some((t) => t.startsWith('部分 D&D'))).toBe(false);  // log lines are not refusals
  });

  test.each(LOCALES)('each is translated in %s', async (locale) => {
    await setLocale(locale);
    const untranslated = refusals.filter((native) => {
      const shown = noticeInWindow(`Failed to drag the selection: ${native}`);
      return KANA.test(shown) || (native.includes(DETAIL) && !shown.includes(DETAIL));
    });
    expect(untranslated).toEqual([]);
  });
});
