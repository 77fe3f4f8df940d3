import { configureLocalization } from '@lit/localize';
import { beforeAll, describe, expect, test, vi } from 'vitest';
import { nativeTextInWindow, noticeInWindow } from '../../src/core/native-texts';

// The window in English: every native text below is Japanese.
beforeAll(async () => {
  vi.stubGlobal('window', new EventTarget()); // the runtime announces the switch on it
  const { setLocale } = configureLocalization({
    sourceLocale: 'ja',
    targetLocales: ['en'],
    loadLocale: () => import('../../src/i18n/generated/locales/en'),
  });
  await setLocale('en');
});

const KANA = /[\u3040-\u30ff]/;

describe('native texts in the English window', () => {
  test.each([
    ['a damaged compressed file', 'デコードエラー: invalid data found when processing input', 'The file is damaged or its audio cannot be read'],
    ['channels unreadable', 'デコードエラー（チャンネル検出中）: end of stream', 'The file is damaged or its audio cannot be read'],
    ['no audio track', 'オーディオトラックが見つかりません', 'The file has no audio track'],
    ['a deleted file', 'I/Oエラー: No such file or directory', 'File not found (it may have been deleted or moved)'],
    ['a PCM file gone while opening', 'ファイルオープンエラー: No such file or directory', 'File not found (it may have been deleted or moved)'],
    ['a PCM read failure', '読み込みエラー: Input/output error', 'The file could not be read'],
    ['a PCM seek failure', 'シークエラー: Input/output error', 'The file could not be read'],
    ['an unsupported compressed format', '非対応フォーマット: opus', 'This format is not supported'],
    ['a locked collection', 'ロック中のコレクションは変更できません', 'A locked collection cannot be changed'],
    ['a busy scan', 'スキャン実行中はクリアできません。完了を待ってください。', 'Cannot clear while a scan is running. Please wait for it to finish.'],
    ['not a bundle', 'manifest.json が見つかりません。.ovlib ファイルではない可能性があります。', 'manifest.json was not found. This may not be an .ovlib file.'],
    ['the path is kept', 'フォルダが見つかりません: /data/フォーリー', 'Folder not found: /data/フォーリー'],
    ['a nested native reason', '書き出しに失敗しました: I/Oエラー: Permission denied', 'Export failed: No permission to read the file'],
    ['a tag moved into its child', '循環: タグを自分の子孫へは移動できません', 'A tag cannot be moved into one of its own child tags'],
    ['cancelled', 'キャンセルしました', 'Cancelled'],
    ['inside a library', 'ライブラリルート配下には出力できません。別のフォルダを選択してください。', 'Cannot write inside a library folder. Choose another folder.'],
    ['a relative destination, its path kept', '出力先は絶対パスで指定してください: exports/Foley.ovlib', 'Give the destination as an absolute path: exports/Foley.ovlib'],
    ['a bundle\'s damaged catalogue', 'meta.db を読み取れません。壊れた .ovlib の可能性があります。', 'meta.db cannot be read. The .ovlib may be damaged.'],
    ['a bundle\'s damaged features', 'audio_features.db を読み取れません。壊れた .ovlib の可能性があります。', 'audio_features.db cannot be read. The .ovlib may be damaged.'],
    ['a bundle\'s catalogue SQLite cannot read, its words kept', 'meta.db を読み取れません。壊れた .ovlib の可能性があります。(sqlite error: file is not a database)',
      'meta.db cannot be read. The .ovlib may be damaged. (sqlite error: file is not a database)'],
    ['a bundle\'s entry that fails its check sum', 'waveform.db を読み取れません。壊れた .ovlib の可能性があります。(io error: CRC error)',
      'waveform.db cannot be read. The .ovlib may be damaged. (io error: CRC error)'],
    ['a collection file\'s entry that does not inflate', 'collections.json を読み取れません。壊れた .ovcol の可能性があります。(io error: Zlib error: data error)',
      'collections.json cannot be read. The .ovcol may be damaged. (io error: Zlib error: data error)'],
    ['an import short of room, its numbers kept', '空き容量が足りません: 取り込みには 0.1 MB と、ほかの書き込みのために残す 64.0 MB が要りますが、空きは 40.0 MB です',
      'Not enough free space: the import needs 0.1 MB, plus 64.0 MB kept free for other writes, but 40.0 MB are free'],
    ['a bundle written onto a full disk', '書き出しに失敗しました: io error: No space left on device',
      'Export failed: The disk is full (no space left on device)'],
    ['a library on a full data disk', 'データフォルダのディスクがいっぱいのため、このライブラリを開けません。空きができると自動で開きます。',
      'The data folder\'s disk is full, so this library cannot be opened. It opens by itself once there is space.'],
    ['a library that cannot be opened now', 'このライブラリのデータベースを今は開けません。開けるようになると自動で戻ります。',
      'This library\'s database cannot be opened at the moment. It comes back by itself once it can be opened.'],
    ['a bundle\'s stray entry, its name kept', "想定外のエントリ 'ノート.txt' が含まれています。壊れた .ovlib の可能性があります。",
      "The bundle holds an unexpected entry 'ノート.txt'. The .ovlib may be damaged."],
    ['a library\'s catalogue that is no SQLite file', 'ライブラリのデータベースが壊れています (/data/libs/0a/meta.db): SQLite のデータベースではありません (先頭のヘッダがありません)',
      'The library\'s database is damaged (/data/libs/0a/meta.db): It is not an SQLite database (its header is missing)'],
    ['a database of another program, its tables kept', 'Orvane のデータベースではありません (Orvane の版の記録がなく、別の表 journal があります)。別のプログラムのファイルが置かれていないか確かめてください',
      'It is not an Orvane database (it has no record of Orvane\'s versions, but other tables: journal). Check that no file of another program was put in its place'],
    ['a failed integrity check, SQLite\'s words kept', '整合性の検査に失敗しました: database disk image is malformed',
      'The integrity check failed: database disk image is malformed'],
    ['a damaged page, its table and number kept', 'file_tags のページ 33 が読めません', 'Page 33 of file_tags cannot be read'],
    ['a damaged log, its frame and count kept', '書き込みログのフレーム 1 が壊れていて、その後に保存された 20 件の変更を読めません。このまま開くと、その変更は失われます',
      'Its write-ahead log is damaged at frame 1, so the changes saved after it cannot be read (changes: 20). Opened as it is, they would be lost'],
    ['a log whose header is damaged', '書き込みログを読めません (先頭のヘッダが壊れています)。このまま開くと、そこに保存された変更は失われます',
      'Its write-ahead log cannot be read (its header is damaged). Opened as it is, the changes saved in it would be lost'],
    ['an empty catalogue beside library folders', '0 バイトです (ライブラリのフォルダがあるため、初回起動とはみなしません)',
      'It is 0 bytes (there are library folders, so it is not taken for a first start)'],
    ['a missing destination folder', '出力先のフォルダがありません: /mnt/ドライブ', 'The destination folder does not exist: /mnt/ドライブ'],
    ['a file already there', '出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。別の名前か別のフォルダを指定してください。',
      'A file of the same name is already there. Existing files are never overwritten. Choose another name or folder.'],
    ['a limit and a count kept', 'コレクションに入れられるのは 1000 件までです (指定 1204 件)', 'A collection can hold at most 1000 items (1204 given)'],
    ['a file name before the reason', 'config.json 書込失敗: No space left on device', 'Writing config.json failed: No space left on device'],
    ['a nested whole text', 'current_exe 取得失敗: /proc/self/exe を読めませんでした', 'Finding the running program failed: /proc/self/exe could not be read'],
    ['a path inside the text', 'ブリッジのコピーに失敗しました: /opt/Orvane/orvane-mcp はファイルではありません',
      'Copying the bridge failed: /opt/Orvane/orvane-mcp is not a file'],
    ['a bridge in use, its details kept', 'ブリッジのファイルが使用中です。AI クライアント (Claude Desktop / Codex) を終了してからやり直してください (詳細: Text file busy)',
      'The bridge file is in use. Please quit the AI clients (Claude Desktop / Codex) and try again (details: Text file busy)'],
    ['a failed task named by its command', 'get_tag_tree タスクの実行に失敗: poisoned lock', 'The get_tag_tree task failed: poisoned lock'],
    ['a failed task named by a job word', 'タグ更新タスクの実行に失敗: poisoned lock', 'The tag update task failed: poisoned lock'],
    ['a clip of a sound moved away', 'ファイルが見つかりません: /sfx/doors/slam_03.wav', 'File not found: /sfx/doors/slam_03.wav'],
    ['a clip refusal with its own nested reason', 'この形式は切り出せません (ヘッダを読めません)', 'This format cannot be cut (the header cannot be read)'],
    ['a path that is there but no folder', 'フォルダではありません: /home/u/Documents', 'Not a folder: /home/u/Documents'],
    ['a bundle that is no archive', 'zip error: Not a zip archive', 'ZIP error: Not a ZIP file'],
    ['an archive reason with the system\'s words', 'zip error: Read error: Input/output error', 'ZIP error: Reading failed: Input/output error'],
    ['an archive reason not known, kept', 'zip error: Resource still in use', 'ZIP error: Resource still in use'],
    // A file another program held past the change's wait, named as the program names it.
    ['a held catalogue, its file kept', 'database is locked (libs/5eed00000000400080000000000000a1/meta.db)',
      'the library\'s catalogue (libs/5eed00000000400080000000000000a1/meta.db in Orvane\'s data folder) is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane waits (5 seconds), so nothing was changed in it; try again once it has let go'],
    ['a held core.db', 'database is locked (core.db)',
      'core.db in Orvane\'s data folder is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane waits (5 seconds), so nothing was changed; try again once it has let go'],
    ['a held undo.db', 'database is locked (undo.db)',
      'undo.db in Orvane\'s data folder is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane waits (5 seconds), so nothing was changed; try again once it has let go'],
    ['core.db or a catalogue held, which SQLite does not say', 'database is locked (core.db or libs/5eed00000000400080000000000000a1/meta.db)',
      'core.db or libs/5eed00000000400080000000000000a1/meta.db in Orvane\'s data folder is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane waits (5 seconds), so nothing was changed; try again once it has let go'],
  ])('%s', (_name, native, shown) => {
    expect(nativeTextInWindow(native)).toBe(shown);
    expect(noticeInWindow(native)).toBe(shown);
  });

  test.each([
    ['after the window\'s own words', 'Could not register "Foley": ライブラリが見つかりません', 'Could not register "Foley": The library was not found'],
    ['a kana file name before the reason', 'Could not play "ドア.m4a": デコードエラー: bad frame', 'Could not play "ドア.m4a": The file is damaged or its audio cannot be read'],
    ['a full-width colon', '导出失败：キャンセルしました', '导出失败：Cancelled'],
    ['a file name after the window\'s words', 'Could not save the layout: config.json 書込失敗: disk full',
      'Could not save the layout: Writing config.json failed: disk full'],
    ['a job word after the window\'s words', 'Could not tag "Door": タグ更新タスクの実行に失敗: poisoned lock', 'Could not tag "Door": The tag update task failed: poisoned lock'],
    ['a held file after the window\'s words', 'Could not create the tag "Wet": database is locked (core.db)',
      'Could not create the tag "Wet": core.db in Orvane\'s data folder is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane waits (5 seconds), so nothing was changed; try again once it has let go'],
  ])('a notice carrying one %s', (_name, notice, shown) => {
    expect(noticeInWindow(notice)).toBe(shown);
    expect(noticeInWindow(notice).replace(/"[^"]*"/, '')).not.toMatch(KANA);
  });

  test.each([
    ['the window\'s own text', 'Export complete: 3 libraries'],
    ['a longer text that only begins like a known one', 'ライブラリが見つかりませんでした'],
    ['a name that ends like a prefix', 'Tag "I/Oエラー" created'],
  ])('%s is left as it is', (_name, text) => {
    expect(nativeTextInWindow(text)).toBeNull();
    expect(noticeInWindow(text)).toBe(text);
  });
});

describe('toasts', () => {
  test('a plain toast and a progress toast\'s result show the window\'s wording', async () => {
    const { notify } = await import('../../src/core/notify');
    const shown: string[] = [];
    window.addEventListener('ov-notify', (e) => shown.push((e as CustomEvent<{ message: string }>).detail.message));
    window.addEventListener('ov-notify-progress', (e) => shown.push((e as CustomEvent<{ message: string }>).detail.message));
    notify.error('ロック中のコレクションは変更できません');
    notify.progress().finish('error', 'Import failed: DB クリア実行中はインポートできません。完了を待ってください。');
    expect(shown).toEqual([
      'A locked collection cannot be changed',
      'Import failed: Cannot import while the database is being cleared. Please wait for it to finish.',
    ]);
  });
});
