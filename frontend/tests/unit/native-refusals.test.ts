// @ts-expect-error node's own modules are not among the page's types
import { readdirSync, readFileSync } from 'node:fs';
import { configureLocalization } from '@lit/localize';
import { beforeAll, describe, expect, test, vi } from 'vitest';
import { noticeInWindow } from '../../src/core/native-texts';
import { errorKindOf } from '../../src/transport/error-kinds';

// Every refusal the window's commands can send it, read from the native
// sources: a Japanese literal returned or thrown, or returned as a failure,
// kept in a constant or composed by a wording function, with a stand-in where
// the code splices in a path, a number or a reason. Each must reach every
// window language translated, the stand-in kept.
//
// The window reaches the native side only through its commands (each folder
// of app/commands, and the dispatcher that runs them), and a text of any code
// they build on can come back in a refusal: an error's display text three
// layers down as much as a command's own words. So the sources read are those
// of every component the commands' includes lead to, followed to the end; a
// text added to any of them later is read too. Left out: the assistant's tool
// bodies, which the commands include only to start its server and whose
// answers go to the assistant.
const ROOT = new URL('../../../', import.meta.url);
const NOT_THE_WINDOWS = new Set(['app/mcp/tools']);
type Entry = { name: string; isDirectory(): boolean };
const entries = (dir: string): Entry[] => readdirSync(new URL(`${dir}/`, ROOT), { withFileTypes: true });
const SKIPPED = /^(\..*|build.*|node_modules|tests|bench|fuzz)$/;

// Every component (a folder with an include/ of its own) and where each header lives.
function components(dir: string, found: string[]): string[] {
  const subs = entries(dir).filter((e) => e.isDirectory() && !SKIPPED.test(e.name));
  if (subs.some((e) => e.name === 'include') && dir !== '.') found.push(dir);
  for (const e of subs) if (e.name !== 'include') components(dir === '.' ? e.name : `${dir}/${e.name}`, found);
  return found;
}
const COMPONENTS = components('.', []);
function files(dir: string, out: string[] = [], top = dir): string[] {
  for (const e of entries(dir)) {
    const path = `${dir}/${e.name}`;
    if (!e.isDirectory()) { if (/\.(cpp|h)$/.test(e.name)) out.push(path); }
    else if (!SKIPPED.test(e.name) && (path === top || !COMPONENTS.includes(path))) files(path, out, top);
  }
  return out;
}
const OWN_FILES = new Map(COMPONENTS.map((c) => [c, files(c)]));
const HEADER_OWNER = new Map<string, string>();
for (const c of COMPONENTS) {
  for (const f of OWN_FILES.get(c)!) if (f.startsWith(`${c}/include/`)) HEADER_OWNER.set(f.slice(c.length + 9), c);
}
const text = (file: string) => readFileSync(new URL(file, ROOT), 'utf8') as string;
function reachedFromCommands(): string[] {
  const todo = [...COMPONENTS.filter((c) => c.startsWith('app/commands/')), 'app/startup/dispatcher'];
  const reached = new Set<string>();
  while (todo.length) {
    const c = todo.pop()!;
    if (reached.has(c) || NOT_THE_WINDOWS.has(c)) continue;
    reached.add(c);
    for (const f of OWN_FILES.get(c)!) {
      for (const m of text(f).matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
        const owner = HEADER_OWNER.get(m[1]);
        if (owner) todo.push(owner);
      }
    }
  }
  return [...reached];
}
const SOURCES = reachedFromCommands().flatMap((c) => OWN_FILES.get(c)!);
const DETAIL = '/mnt/clips';
const JAPANESE = /[\u3040-\u30ff\u4e00-\u9fff]/;
const KANA = /[\u3040-\u30ff]/;

type Piece = { literal: string } | { code: string };
// What the braces a statement sits in make of its literals: the initializer
// of a constant table, the body of a function that words a refusal
// (`…_text`, named in `fn`), or neither.
type Context = 'constant' | 'wording' | null;
type Statement = { pieces: Piece[]; context: Context; fn: string | null };

const ESCAPES: Record<string, string> = { n: '\n', t: '\t', r: '\r', '0': '\0' };

// The statements of a C++ file as literals and the code between them,
// comments and preprocessor lines left out.
function statements(source: string): Statement[] {
  const out: Statement[] = [];
  const contexts: Array<{ context: Context; fn: string | null }> = [{ context: null, fn: null }];
  let pieces: Piece[] = [];
  let code = '';
  let header = '';  // the code of the statement so far, to tell what a brace opens
  const flushCode = () => { if (code.trim()) { pieces.push({ code }); header += code; } code = ''; };
  const flushStatement = () => {
    flushCode();
    if (pieces.length) out.push({ pieces, ...contexts[contexts.length - 1]! });
    pieces = [];
    header = '';
  };
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '/' && source[i + 1] === '/') { i = source.indexOf('\n', i); if (i < 0) break; continue; }
    if (c === '/' && source[i + 1] === '*') { i = source.indexOf('*/', i + 2) + 1; if (i <= 0) break; continue; }
    // A preprocessor line: an included file's name is no text of the program.
    if (c === '#' && /(^|\n)[ \t]*$/.test(source.slice(Math.max(0, i - 40), i))) {
      while (i < source.length && !(source[i] === '\n' && source[i - 1] !== '\\')) i++;
      continue;
    }
    const before = /[\w.']*$/.exec(source.slice(Math.max(0, i - 40), i))?.[0] ?? '';
    if (c === "'") {
      // A digit separator (1'000) is part of its number.
      if (/^\d/.test(before) && /\w/.test(source[i + 1] ?? '')) { code += c; continue; }
      let end = i + 1;
      while (end < source.length && source[end] !== "'") end += source[end] === '\\' ? 2 : 1;
      code += source.slice(i, end + 1);
      i = end;
      continue;
    }
    if (c === '"') {
      flushCode();
      let text = '';
      const raw = /(^|[^\w])(u8|u|U|L)?R$/.test(before) ? /^"([^(\s]*)\(/.exec(source.slice(i, i + 20)) : null;
      if (raw) {
        const end = source.indexOf(`)${raw[1]}"`, i);
        text = source.slice(i + raw[0].length, end);
        i = end + raw[1].length + 1;
      } else {
        for (i++; i < source.length && source[i] !== '"'; i++) {
          if (source[i] !== '\\') { text += source[i]; continue; }
          const e = source[++i]!;
          text += ESCAPES[e] ?? e;
        }
      }
      const last = pieces[pieces.length - 1];
      if (last && 'literal' in last) last.literal += text;  // adjacent literals are one
      else pieces.push({ literal: text });
      continue;
    }
    if (c === '{') {
      flushCode();
      const wording = /\b(\w+_text)\s*\([^()]*\)\s*(const\s*)?$/.exec(header);
      const outer = contexts[contexts.length - 1]!;
      const opened = /\bconstexpr\b/.test(header) ? { context: 'constant' as const, fn: outer.fn }
        : wording ? { context: 'wording' as const, fn: wording[1]! }
        : outer;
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
const codeOf = ({ pieces }: Statement) => pieces.flatMap((p) => ('code' in p ? [p.code] : [])).join(' ');
const SQL = /^\s*(CREATE|SELECT|INSERT|UPDATE|DELETE|PRAGMA|WITH|ALTER|DROP|REPLACE)\b/;

// The texts a refusal statement can send, a stand-in for each spliced value
// (or the text of a constant of the file spliced in): one per branch where a
// choice picks between two wordings, one per argument where a call is given
// two.
function refusalTexts(st: Statement, constants: ReadonlyMap<string, string>): string[] {
  const { context } = st;
  // A literal that is no wording, alone in a call (`value_or("-")`), is part of a value.
  const pieces: Piece[] = [];
  for (const p of st.pieces) {
    const before = pieces[pieces.length - 1];
    const open = pieces[pieces.length - 2];
    if (isCode(p) && /^\s*\)/.test(p.code) && isLiteral(before) && !JAPANESE.test(before.literal) && isCode(open) && /\(\s*$/.test(open.code)) {
      pieces.splice(-2, 2, { code: `${open.code}"${before.literal}"${p.code}` });
    } else if (isCode(p) && isCode(before)) pieces.splice(-1, 1, { code: before.code + p.code });
    else pieces.push(p);
  }
  const code = codeOf(st);
  if (/logging::/.test(code)) return [];
  if (pieces.some((p) => isLiteral(p) && SQL.test(p.literal))) return [];
  // A tag command's job word: its failure reads "<word>タスクの実行に失敗: <what>".
  const job = pieces.findIndex((p, i) => isLiteral(p) && /\b(run_job|tag_tree_job)\((\s*ctx\s*,)?\s*$/.test(
    pieces.slice(0, i).flatMap((q) => ('code' in q ? [q.code] : [])).join('')));
  if (job >= 0) return [`${(pieces[job] as { literal: string }).literal}タスクの実行に失敗: ${DETAIL}`];
  if (context === null && !/unexpected\(|constexpr|\b(return|throw)\b/.test(code)) return [];
  const codeAt = (i: number) => { const p = pieces[i]; return isCode(p) ? p.code : null; };
  // A value spliced between two literals, or after or before one.
  const joinsAfter = (i: number) => /^[\s)]*\+/.test(codeAt(i) ?? '');
  const joinsBefore = (i: number) => /\+\s*$/.test(codeAt(i) ?? '');
  const outside = (c: string) => { let o = c; for (let last = ''; last !== o;) { last = o; o = o.replace(/\([^()]*\)/g, ''); } return o; };
  const between = (i: number) => joinsAfter(i) && joinsBefore(i) && !/[,?]/.test(outside(codeAt(i)!));
  const spliced = (c: string) => {
    const names = [...c.matchAll(/\b(k[A-Z]\w*)\b/g)].map((m) => m[1]!).filter((n) => constants.has(n));
    return names.length === 1 ? constants.get(names[0]!)! : DETAIL;
  };
  const texts: string[] = [];
  const done = new Set<number>();
  pieces.forEach((p, at) => {
    if (!isLiteral(p) || !JAPANESE.test(p.literal) || done.has(at)) return;
    let first = at;
    let last = at;
    // Literals and values joined to the wording on either side belong to it;
    // `cond ? "a" : "b"` offers either literal with what follows.
    const choice = (i: number) => /^\s*:[^:]*\?\s*$|^\s*:\s*$/.test(codeAt(i) ?? '') && isLiteral(pieces[i - 1]) && isLiteral(pieces[i + 1]);
    for (;;) {
      if ((between(last + 1) || choice(last + 1)) && isLiteral(pieces[last + 2])) last += 2;
      else break;
    }
    while (between(first - 1) && isLiteral(pieces[first - 2])) first -= 2;
    for (let i = first; i <= last; i++) done.add(i);
    // A later argument of a call whose wording has places for values is one of them.
    if (/,/.test(codeAt(first - 1) ?? '') && pieces.slice(0, first).some((q) => isLiteral(q) && /\{[^}]*\}/.test(q.literal))) return;
    const branches: string[] = [''];
    let shared = '';
    for (let i = first; i <= last; i++) {
      const q = pieces[i]!;
      if (choice(i)) { branches.push(''); continue; }
      const part = isLiteral(q) ? q.literal.replace(/\{[^}]*\}/g, DETAIL) : spliced(q.code);
      if (branches.length > 1 && !isLiteral(q)) shared += part;
      else if (shared) shared += part;
      else branches[branches.length - 1] += part;
    }
    const after = joinsAfter(last + 1) ? DETAIL : '';
    const lead = joinsBefore(first - 1) ? spliced(codeAt(first - 1)!) : '';
    for (const b of branches) {
      let text = b + shared + after;
      // A wording that starts with a space follows a value (a file's name).
      if (lead) text = lead + text;
      else if (text.startsWith(' ')) text = DETAIL + text;
      // A colon at the end is always followed by the detail it introduces.
      if (/: $/.test(text)) text += DETAIL;
      texts.push(text);
    }
  });
  return texts;
}

const read = SOURCES.map((file) => statements(text(file)));

// The string constants of a file, by name.
function constantsOf(file: Statement[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const s of file) {
    const name = /\b(k[A-Z]\w*)(\[\])?\s*=\s*$/.exec(codeOf({ ...s, pieces: s.pieces.filter(isCode).slice(0, 1) }))?.[1];
    if (name && s.pieces.length === 2 && isLiteral(s.pieces[1])) out.set(name, s.pieces[1].literal);
  }
  return out;
}

// Where each constant is used, in every source read.
const USES = new Map<string, Statement[]>();
for (const s of read.flat()) {
  for (const m of codeOf(s).matchAll(/\b(k[A-Z]\w*)\b(?!\s*(\[\])?\s*=[^=])/g)) {
    const list = USES.get(m[1]!) ?? [];
    if (list.at(-1) !== s) list.push(s);
    USES.set(m[1]!, list);
  }
}

// A constant only ever logged, or only ever looked for in a text read (a
// log line read back), never reaches the window.
function onlyLogged({ pieces }: Statement): boolean {
  const code = pieces.flatMap((p) => ('code' in p ? [p.code] : [])).join(' ');
  const name = /\b(k[A-Z]\w*)\s*=\s*$/.exec(code)?.[1];
  if (!name) return false;
  const uses = USES.get(name) ?? [];
  const needle = new RegExp(`\\.find\\(\\s*${name}\\b`);
  return uses.length > 0 && uses.every((s) => /logging::/.test(codeOf(s)) || needle.test(codeOf(s)));
}

// Wording functions whose every call, in every source read, is logged or
// made by another such function: what they word goes to the log only.
function loggedWordings(): Set<string> {
  const all = read.flat();
  const names = new Set(all.flatMap((s) => (s.fn ? [s.fn] : [])));
  // A call, not the function's own declaration or definition.
  const calls = new Map([...names].map((n) => [n, all.filter((s) => new RegExp(`\\b${n}\\s*\\(`).test(codeOf(s)) && s.fn !== n
    && !new RegExp(`(^|[\\s;{}])(?!return\\b)[A-Za-z_][\\w:<>]*[&*]?\\s+${n}\\s*\\(`).test(codeOf(s)))]));
  const logged = new Set<string>();
  for (let grew = true; grew;) {
    grew = false;
    for (const [n, sites] of calls) {
      if (logged.has(n) || sites.length === 0) continue;
      if (sites.every((s) => /logging::/.test(codeOf(s)) || (s.fn !== null && logged.has(s.fn)))) { logged.add(n); grew = true; }
    }
  }
  return logged;
}
const LOGGED = loggedWordings();

const CONSTANTS = new Map(read.flatMap((file) => [...constantsOf(file)]).reverse());
const refusals = [...new Set(read.flatMap((file) => {
  const constants = CONSTANTS;
  return file.filter((s) => !onlyLogged(s) && !(s.fn !== null && LOGGED.has(s.fn))).flatMap((s) => refusalTexts(s, constants));
}))];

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
      `スマートコレクションが見つかりません (id=${DETAIL})`,
      // a number spliced in the middle
      `コレクションに入れられるのは ${DETAIL} 件までです (指定 ${DETAIL} 件)`,
      // a row of a constant table, and the wording function's fallback
      `スクラッチ取り込みタスクの実行に失敗: ${DETAIL}`,
      `${DETAIL} タスクの実行に失敗: ${DETAIL}`,
      `タグ更新タスクの実行に失敗: ${DETAIL}`,  // a job word given to the tag commands' runner
      // a constant spliced after a file's name, and one before its detail
      `${DETAIL} 書込失敗: ${DETAIL}`,
      `既存の設定ファイルを解釈できませんでした (TOML 形式ではありません): ${DETAIL}`,
      // the display text of an error two layers under the commands, and one in the audio reader
      `この形式は切り出せません (${DETAIL})`,
      `ファイルを書き込めません: ${DETAIL}`,
      `無効なヘッダー: ${DETAIL}`,
      // a text after a spliced value in parentheses, and one before a spliced constant
      `「${DETAIL}」という名前のライブラリセットは既にあります`,
      `拡張の版が合いません (拡張: ${DETAIL}): ${DETAIL}`,
      // two wordings given to one call, each its own text
      'undo/redo: rating 逆適用に失敗 (適用済みを復元して中断)',
      'undo/redo: rating 部分適用の復元にも失敗',
    ]));
    // a value's own wording spliced into another is not a text of its own
    expect(refusals).not.toContain('、ルート読取不能');
    // nor are SQL statements, or texts only a log line is made of
    expect(refusals.some((t) => /CREATE TABLE|経路=/.test(t))).toBe(false);
    // the clip folder's rules, the dispatcher and the audio reader are read; the assistant's tool bodies are not
    expect(SOURCES).toEqual(expect.arrayContaining(['app/domain/export/src/clip_folder.cpp',
      'app/startup/dispatcher/src/dispatcher.cpp', 'audio-core/src/read/audio_error.cpp']));
    expect(SOURCES.some((f) => f.startsWith('app/mcp/tools/') || f.startsWith('app/cli/'))).toBe(false);
    expect(refusals.filter((t) => t.includes('同名のコレクション') && t.includes('同名のフォルダ'))).toEqual([]);
    // log lines are not refusals; the clip drag's failure is
    expect(refusals.filter((t) => t.startsWith('部分 D&D'))).toEqual([`部分 D&D を実行できませんでした: ${DETAIL}`]);
    // nor is a constant only ever logged
    expect(refusals).not.toContain('config.json を読めないため退避し、既定のレイアウトで開始します');
  });

  // Every face's sentence for a node deleted elsewhere, and the name limit,
  // read in the window's language after the window's own words.
  test('a node deleted elsewhere and a name too long are said in the window\'s language', async () => {
    const cases: Array<[string, string, string]> = [
      ['ja', '名前を変更できませんでした: no collection has the id 7: it no longer exists, or never did',
        '名前を変更できませんでした: ID 7 のコレクションはありません (削除されたか、はじめからありません)'],
      ['ja', 'no collection folder has the id 12: it no longer exists, or never did', 'ID 12 のフォルダはありません (削除されたか、はじめからありません)'],
      ['en', 'no tag has the id 3: it no longer exists, or never did', 'no tag has the id 3: it no longer exists, or never did'],
      ['zh-Hans', 'no collection has the id 7: it no longer exists, or never did', '没有 ID 为 7 的收藏集（已被删除，或从未存在）'],
      ['zh-Hant', 'name is too long (max 256 characters)', '名稱過長（最多 256 個字元）'],
      ['ja', 'no library has the id 4: it no longer exists, or never did', 'ID 4 のライブラリはありません (削除されたか、はじめからありません)'],
      ['zh-Hans', 'no library has the id 4: it no longer exists, or never did', '没有 ID 为 4 的音效库（已被删除，或从未存在）'],
      ['zh-Hant', 'no library has the id 4: it no longer exists, or never did', '沒有 ID 為 4 的音效庫（已被刪除，或從未存在）'],
      ['ja', '「Drums」の名前を変更できませんでした: no library folder has the id 5: it no longer exists, or never did',
        '「Drums」の名前を変更できませんでした: ID 5 のライブラリフォルダはありません (削除されたか、はじめからありません)'],
      ['en', 'no library folder has the id 5: it no longer exists, or never did', 'no library folder has the id 5: it no longer exists, or never did'],
      ['zh-Hans', 'no library folder has the id 5: it no longer exists, or never did', '没有 ID 为 5 的音效库文件夹（已被删除，或从未存在）'],
      ['zh-Hant', 'no library folder has the id 5: it no longer exists, or never did', '沒有 ID 為 5 的音效庫資料夾（已被刪除，或從未存在）'],
    ];
    for (const [locale, sent, shown] of cases) {
      await setLocale(locale);
      expect(noticeInWindow(sent)).toBe(shown);
    }
  });

  test('the import dialog\'s and the clip folder\'s reasons read in Chinese', async () => {
    await setLocale('zh-Hans');
    expect(noticeInWindow('导入失败: zip error: Not a zip archive')).toBe('导入失败: ZIP 错误：不是 ZIP 格式的文件');
    expect(noticeInWindow('Failed to drag the selection: フォルダではありません: /home/u/Documents'))
      .toBe('Failed to drag the selection: 不是文件夹：/home/u/Documents');
    await setLocale('zh-Hant');
    expect(noticeInWindow('zip error: Not a zip archive')).toBe('ZIP 錯誤：不是 ZIP 格式的檔案');
  });

  test.each(LOCALES)('each is translated in %s', async (locale) => {
    await setLocale(locale);
    const untranslated = refusals.filter((native) => {
      const notice = `Failed to drag the selection: ${native}`;
      const shown = noticeInWindow(notice);
      // Chinese shares the Han characters; only English must show none.
      const foreign = locale === 'en' ? JAPANESE : KANA;
      // A read failure is shown as its kind, without the system's detail.
      const keeps = native.includes(DETAIL) && errorKindOf(native) === null;
      return shown === notice || foreign.test(shown) || (keeps && !shown.includes(DETAIL));
    });
    expect(untranslated).toEqual([]);
  });
});
