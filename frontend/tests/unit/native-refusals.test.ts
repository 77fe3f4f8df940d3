// @ts-expect-error node's own modules are not among the page's types
import { readdirSync, readFileSync } from 'node:fs';
import { configureLocalization } from '@lit/localize';
import { beforeAll, describe, expect, test, vi } from 'vitest';
import { noticeInWindow } from '../../src/core/native-texts';

// Every refusal the window's commands can send it, read from their native
// sources (each command folder, the clip folder's rules and the dispatcher's
// words for a failed task): a Japanese literal returned as a failure, kept in
// a constant or composed by a wording function, with a stand-in where the code
// splices in a path, a number or a reason. Each must reach every window
// language translated, the stand-in kept.
const ROOT = new URL('../../../', import.meta.url);
const COMMANDS = new URL('app/commands/', ROOT);
const SOURCES: string[] = [
  ...(readdirSync(COMMANDS, { withFileTypes: true }) as { name: string; isDirectory(): boolean }[])
    .filter((d) => d.isDirectory())
    .flatMap((d) => (readdirSync(new URL(`${d.name}/src/`, COMMANDS)) as string[])
      .filter((f) => /\.(cpp|h)$/.test(f))
      .map((f) => `app/commands/${d.name}/src/${f}`)),
  'app/domain/export/src/clip_folder.cpp',
  'app/startup/dispatcher/src/dispatcher.cpp',
];
const DETAIL = '/mnt/clips';
const JAPANESE = /[\u3040-\u30ff\u4e00-\u9fff]/;
const KANA = /[\u3040-\u30ff]/;

type Piece = { literal: string } | { code: string };
// What the braces a statement sits in make of its literals: the initializer
// of a constant table, the body of a function that words a refusal
// (`…_text`), or neither.
type Context = 'constant' | 'wording' | null;
type Statement = { pieces: Piece[]; context: Context };

// The statements of a C++ file as literals and the code between them,
// comments left out.
function statements(source: string): Statement[] {
  const out: Statement[] = [];
  const contexts: Context[] = [null];
  let pieces: Piece[] = [];
  let code = '';
  let header = '';  // the code of the statement so far, to tell what a brace opens
  const flushCode = () => { if (code.trim()) { pieces.push({ code }); header += code; } code = ''; };
  const flushStatement = () => {
    flushCode();
    if (pieces.length) out.push({ pieces, context: contexts[contexts.length - 1] });
    pieces = [];
    header = '';
  };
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
    if (c === '{') {
      flushCode();
      const opened = /\bconstexpr\b/.test(header) ? 'constant'
        : /\b\w+_text\s*\([^()]*\)\s*(const\s*)?$/.test(header) ? 'wording'
        : contexts[contexts.length - 1];
      flushStatement();
      contexts.push(opened);
      continue;
    }
    if (c === '}' || c === ';') {
      flushStatement();
      if (c === '}' && contexts.length > 1) contexts.pop();
      continue;
    }
    code += c;
  }
  return out;
}

const isLiteral = (p: Piece | undefined): p is { literal: string } => p !== undefined && 'literal' in p;
const isCode = (p: Piece | undefined): p is { code: string } => p !== undefined && 'code' in p;

// The texts a refusal statement can send, a stand-in for each spliced value:
// one per branch where a choice picks between two wordings.
function refusalTexts({ pieces, context }: Statement): string[] {
  const code = pieces.flatMap((p) => ('code' in p ? [p.code] : [])).join(' ');
  if (/logging::/.test(code)) return [];
  // A tag command's job word: its failure reads "<word>タスクの実行に失敗: <what>".
  const job = pieces.findIndex((p, i) => isLiteral(p) && /\b(run_job|tag_tree_job)\((\s*ctx\s*,)?\s*$/.test(
    pieces.slice(0, i).flatMap((q) => ('code' in q ? [q.code] : [])).join('')));
  if (job >= 0) return [`${(pieces[job] as { literal: string }).literal}タスクの実行に失敗: ${DETAIL}`];
  if (context === null && !/unexpected\(|constexpr/.test(code)) return [];
  const japanese = pieces.map((p, i) => ({ p, i })).filter(({ p }) => isLiteral(p) && JAPANESE.test(p.literal)).map(({ i }) => i);
  if (!japanese.length) return [];
  const first = japanese[0];
  let last = japanese[japanese.length - 1];
  // Literals and values joined to the wording on either side belong to it.
  const codeAt = (i: number) => { const p = pieces[i]; return isCode(p) ? p.code : null; };
  const joinsAfter = (i: number) => /^[\s)]*\+/.test(codeAt(i) ?? '');
  while (joinsAfter(last + 1) && /\+\s*$/.test(codeAt(last + 1) ?? '') && isLiteral(pieces[last + 2])) last += 2;
  const spliceAfter = joinsAfter(last + 1);
  const spliceBefore = /\+\s*$/.test(codeAt(first - 1) ?? '');
  // `cond ? "a" : "b"` offers either literal with what follows.
  const branches: string[] = [''];
  let shared = '';
  for (let i = first; i <= last; i++) {
    const p = pieces[i];
    if (isCode(p) && /^\s*:\s*$/.test(p.code) && isLiteral(pieces[i - 1]) && isLiteral(pieces[i + 1])) {
      branches.push('');
      continue;
    }
    const part = isLiteral(p) ? p.literal.replace(/\{[^}]*\}/g, DETAIL) : DETAIL;
    if (branches.length > 1 && !isLiteral(p)) shared += part;
    else if (shared) shared += part;
    else branches[branches.length - 1] += part;
  }
  return branches.map((b) => {
    let text = b + shared + (spliceAfter ? DETAIL : '');
    // A wording that starts with a space follows a value (a file's name).
    if (spliceBefore || text.startsWith(' ')) text = DETAIL + text;
    // A colon at the end is always followed by the detail it introduces.
    if (/: $/.test(text)) text += DETAIL;
    return text;
  });
}

const read = SOURCES.map((file) => statements(readFileSync(new URL(file, ROOT), 'utf8') as string)).flat();

// A constant only ever logged never reaches the window.
function onlyLogged({ pieces }: Statement): boolean {
  const code = pieces.flatMap((p) => ('code' in p ? [p.code] : [])).join(' ');
  const name = /\b(k[A-Z]\w*)\s*=\s*$/.exec(code)?.[1];
  if (!name) return false;
  const uses = read.filter((s) => s.pieces.some((p) => 'code' in p && new RegExp(`\\b${name}\\b(?!\\s*=)`).test(p.code)));
  return uses.length > 0 && uses.every((s) => s.pieces.some((p) => 'code' in p && /logging::/.test(p.code)));
}

const refusals = [...new Set(read.filter((s) => !onlyLogged(s)).flatMap(refusalTexts))];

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

describe('the window commands\' refusals in the window', () => {
  test('the sources give the refusals the commands return', () => {
    // The reader finds the whole texts, spliced ones and constants alike.
    expect(refusals).toEqual(expect.arrayContaining([
      'ドキュメントフォルダを特定できません。設定 > システムでクリップ保存フォルダを選んでください',
      `クリップ保存フォルダを作れません: ${DETAIL}`,
      `切り出しを始められませんでした: ${DETAIL}`,
      `クリップボード読み取りタスクの実行に失敗: ${DETAIL}`,
      // either wording of a choice, each with what follows it
      `同名のコレクションが既にあります: ${DETAIL}`,
      `同名のフォルダが既にあります: ${DETAIL}`,
      // a literal after the spliced value
      `削除対象のフォルダが見つかりません (id=${DETAIL})`,
      // a number spliced in the middle
      `コレクションに入れられるのは ${DETAIL} 件までです (指定 ${DETAIL} 件)`,
      // a row of a constant table, and the wording function's fallback
      `スクラッチ取り込みタスクの実行に失敗: ${DETAIL}`,
      `${DETAIL} タスクの実行に失敗: ${DETAIL}`,
      `タグ更新タスクの実行に失敗: ${DETAIL}`,  // a job word given to the tag commands' runner
      // a constant spliced after a file's name, and one before its detail
      `${DETAIL} 書込失敗: ${DETAIL}`,
      `既存の設定ファイルを解釈できませんでした (TOML 形式ではありません): ${DETAIL}`,
    ]));
    expect(refusals.filter((t) => t.includes('同名のコレクション') && t.includes('同名のフォルダ'))).toEqual([]);
    expect(refusals.some((t) => t.startsWith('部分 D&D'))).toBe(false);  // log lines are not refusals
    // nor is a constant only ever logged
    expect(refusals).not.toContain('config.json を読めないため退避し、既定のレイアウトで開始します');
  });

  test.each(LOCALES)('each is translated in %s', async (locale) => {
    await setLocale(locale);
    const untranslated = refusals.filter((native) => {
      const notice = `Failed to drag the selection: ${native}`;
      const shown = noticeInWindow(notice);
      // Chinese shares the Han characters; only English must show none.
      const foreign = locale === 'en' ? JAPANESE : KANA;
      return shown === notice || foreign.test(shown) || (native.includes(DETAIL) && !shown.includes(DETAIL));
    });
    expect(untranslated).toEqual([]);
  });
});
