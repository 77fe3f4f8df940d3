// Native commands are named only inside src/bridge/: every other module calls
// a typed function there, so a renamed command or a changed argument object is
// one edit in one place, and the compiler finds every caller.
import { describe, expect, test } from 'vitest';
// @ts-expect-error node's own modules are not among the page's types
import { readdirSync, readFileSync } from 'node:fs';

const SRC = new URL('../../src/', import.meta.url);
// Modules outside the bridge that the check does not read: the generated translations.
const UNCHECKED = ['bridge/', 'i18n/generated/'];

// A call of a bridge entry point with the command's name written out, or an
// import of one of those entry points (through which a name would be passed).
const BY_NAME_CALL = /\b(?:invoke|invokeReported|callNative)\s*(?:<.*?>)?\s*\(\s*['"`]/;
const ENTRY_IMPORT = /\bimport\s*\{[^}]*\b(?:invoke|invokeReported|callNative)\b[^}]*\}\s*from\s*['"][^'"]*bridge\//;

function namesACommand(source: string): boolean {
  return BY_NAME_CALL.test(source) || ENTRY_IMPORT.test(source);
}

describe('the check for native commands named outside the bridge', () => {
  test.each([
    ['a call by name', "await invoke('list_libraries');", true],
    ['a typed call by name', "const r = await invoke<string[] | null>('pick_folder', { initialDir });", true],
    ['a reported call by name', "invokeReported<void>('cancel_library_io')", true],
    ['the old dialog helper', "callNative('finalize_library_imports').catch(() => {});", true],
    ['a transport reached directly', 'transport.invoke(`daw_status`, {})', true],
    ['the entry point imported', "import { errorText, invoke } from '../bridge/bridge';", true],
    ['the entry point imported under another name', "import { invoke as call } from '../bridge/bridge';", true],
    ['the reporting entry point imported', "import {\n  invokeReported,\n} from '../bridge/reported-call';", true],
    ['a typed module called', "await listBundleLibraries<LibraryRecord>();", false],
    ['a typed module imported', "import { getAiRulesChange, resolveAiRulesChange } from '../bridge/ai-rules-commands';", false],
    ['the bridge\'s other helpers imported', "import { errorText, listen, ProgressChannel } from '../bridge/bridge';", false],
    ['a word that only contains the name', "const invoked = reinvoke(x); // invoke later", false],
  ])('%s', (_what, source, flagged) => {
    expect(namesACommand(source)).toBe(flagged);
  });
});

describe('modules outside the bridge', () => {
  test('name no native command', () => {
    const files = (readdirSync(SRC, { recursive: true }) as string[])
      .map((f) => f.replaceAll('\\', '/'))
      .filter((f) => f.endsWith('.ts') && !UNCHECKED.some((dir) => f.startsWith(dir)));
    expect(files).toContain('shell/app-shell.ts');
    const offenders = files.filter((f) => namesACommand(readFileSync(new URL(f, SRC), 'utf8')));
    expect(offenders).toEqual([]);
  });
});
