// The native side words its refusals and failures in Japanese, whatever
// language the window speaks. A notice that carries one (alone, or after the
// window's own "…: ") is shown with the native part in the window's language:
// a read failure as its kind, a known refusal as its translation, the
// paths and names it names kept as they are.
import { msg, str } from '@lit/localize';
import { errorKindOf, errorKindText } from '../transport/error-kinds';

type Wording = (rest: string) => string;

// Whole texts (the native side sends them with nothing after) and prefixes
// followed by a detail (a path, or another native text).
const KNOWN: ReadonlyArray<[string, Wording]> = [
  ['キャンセルしました', () => msg('キャンセルしました', { id: 'native.cancelled' })],
  ['ライブラリルート配下には出力できません。別のフォルダを選択してください。', () =>
    msg('ライブラリルート配下には出力できません。別のフォルダを選択してください。', { id: 'native.output-inside-library' })],
  ['アプリのデータフォルダの中には出力できません。別のフォルダを選択してください。', () =>
    msg('アプリのデータフォルダの中には出力できません。別のフォルダを選択してください。', { id: 'native.output-inside-data' })],
  ['ロック中のコレクションは変更できません', () => msg('ロック中のコレクションは変更できません', { id: 'native.collection-locked' })],
  ['スマートコレクションにはファイルを追加できません', () =>
    msg('スマートコレクションにはファイルを追加できません', { id: 'native.smart-collection-no-add' })],
  ['コレクションが見つかりません', () => msg('コレクションが見つかりません', { id: 'native.collection-missing' })],
  ['ライブラリが見つかりません', () => msg('ライブラリが見つかりません', { id: 'native.library-missing' })],
  ['対象のライブラリセットが見つかりません', () => msg('対象のライブラリセットが見つかりません', { id: 'native.library-set-missing' })],
  ['スキャン実行中はクリアできません。完了を待ってください。', () =>
    msg('スキャン実行中はクリアできません。完了を待ってください。', { id: 'native.clear-while-scanning' })],
  ['DB クリア実行中はインポートできません。完了を待ってください。', () =>
    msg('DB クリア実行中はインポートできません。完了を待ってください。', { id: 'native.import-while-clearing' })],
  ['スキャン中のため自動タグ付けできません。完了を待ってください。', () =>
    msg('スキャン中のため自動タグ付けできません。完了を待ってください。', { id: 'native.autotag-while-scanning' })],
  ['manifest.json が見つかりません。.ovlib ファイルではない可能性があります。', () =>
    msg('manifest.json が見つかりません。.ovlib ファイルではない可能性があります。', { id: 'native.not-a-bundle' })],
  ['デフォルト出力デバイスが見つかりません', () => msg('デフォルト出力デバイスが見つかりません', { id: 'native.no-default-output-device' })],
  ['出力デバイスが見つかりません', () => msg('出力デバイスが見つかりません', { id: 'native.no-output-device' })],
  ['循環: タグを自分自身へは移動できません', () => msg('タグを自分自身へは移動できません', { id: 'native.tag-move-into-itself' })],
  ['循環: タグを自分の子孫へは移動できません', () => msg('タグを自分の子孫へは移動できません', { id: 'native.tag-move-into-descendant' })],
  ['出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。別の名前か別のフォルダを指定してください。', () =>
    msg('出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。別の名前か別のフォルダを指定してください。', { id: 'native.dest-exists-choose-other' })],
  ['出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。', () =>
    msg('出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。', { id: 'native.dest-exists' })],
  ['出力先がライブラリやアプリのデータフォルダの外か確かめられないため、書き出しませんでした。', () =>
    msg('出力先がライブラリやアプリのデータフォルダの外か確かめられないため、書き出しませんでした。', { id: 'native.dest-unverifiable' })],
  ['出力先がライブラリの外か確かめられないため、書き出しませんでした。', () =>
    msg('出力先がライブラリの外か確かめられないため、書き出しませんでした。', { id: 'native.dest-unverifiable-library' })],
  ['出力先のフォルダを調べることができなかったため、書き出しませんでした。', () =>
    msg('出力先のフォルダを調べることができなかったため、書き出しませんでした。', { id: 'native.dest-unreadable' })],
  ['出力先のフォルダが見つからないため、書き出しませんでした。', () =>
    msg('出力先のフォルダが見つからないため、書き出しませんでした。', { id: 'native.dest-folder-gone' })],
  ['出力先は絶対パスで指定してください: ', (path) => msg(str`出力先は絶対パスで指定してください: ${path}`, { id: 'native.dest-not-absolute' })],
  ['出力先のフォルダがありません: ', (path) => msg(str`出力先のフォルダがありません: ${path}`, { id: 'native.dest-folder-missing' })],
  ['ファイルが見つかりません: ', (path) => msg(str`ファイルが見つかりません: ${path}`, { id: 'native.file-not-found' })],
  ['フォルダが見つかりません: ', (path) => msg(str`フォルダが見つかりません: ${path}`, { id: 'native.folder-not-found' })],
  ['音源の検索場所が見つかりません: ', (path) => msg(str`音源の検索場所が見つかりません: ${path}`, { id: 'native.search-location-missing' })],
  ['ドキュメントフォルダを特定できません。設定 > システムでクリップ保存フォルダを選んでください', () =>
    msg('ドキュメントフォルダを特定できません。設定 > システムでクリップ保存フォルダを選んでください', { id: 'native.clip-no-documents' })],
  ['クリップ保存フォルダは絶対パスで指定してください', () =>
    msg('クリップ保存フォルダは絶対パスで指定してください', { id: 'native.clip-dir-not-absolute' })],
  ['クリップ保存フォルダがアプリのデータフォルダの中にあります。設定 > システムで別のフォルダを選んでください', () =>
    msg('クリップ保存フォルダがアプリのデータフォルダの中にあります。設定 > システムで別のフォルダを選んでください', { id: 'native.clip-dir-inside-data' })],
  ['クリップ保存フォルダがライブラリの中にあります。設定 > システムでライブラリの外のフォルダを選んでください', () =>
    msg('クリップ保存フォルダがライブラリの中にあります。設定 > システムでライブラリの外のフォルダを選んでください', { id: 'native.clip-dir-inside-library' })],
  ['クリップ保存フォルダを作れません: ', (detail) => {
    const reason = nativeTextInWindow(detail) ?? detail;
    return msg(str`クリップ保存フォルダを作れません: ${reason}`, { id: 'native.clip-dir-cannot-create' });
  }],
  ['クリップ保存フォルダ: ', (detail) => {
    const reason = nativeTextInWindow(detail) ?? detail;
    return msg(str`クリップ保存フォルダ: ${reason}`, { id: 'native.clip-dir-refused' });
  }],
  ['ドラッグが終わりません', () => msg('ドラッグが終わりません', { id: 'native.drag-never-ended' })],
  ['切り出しを始められませんでした: ', (detail) => msg(str`切り出しを始められませんでした: ${detail}`, { id: 'native.clip-cut-not-started' })],
  ['クリップボード読み取りタスクの実行に失敗: ', (detail) =>
    msg(str`クリップボード読み取りタスクの実行に失敗: ${detail}`, { id: 'native.clipboard-read-failed' })],
  ['meta.db を読み取れません。壊れた .ovlib の可能性があります。', () =>
    msg('meta.db を読み取れません。壊れた .ovlib の可能性があります。', { id: 'native.bundle-meta-unreadable' })],
  ['waveform.db を読み取れません。壊れた .ovlib の可能性があります。', () =>
    msg('waveform.db を読み取れません。壊れた .ovlib の可能性があります。', { id: 'native.bundle-waveform-unreadable' })],
  ['audio_features.db を読み取れません。壊れた .ovlib の可能性があります。', () =>
    msg('audio_features.db を読み取れません。壊れた .ovlib の可能性があります。', { id: 'native.bundle-features-unreadable' })],
  ['マッチングタスクの実行に失敗: ', (detail) => msg(str`マッチングタスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.match-task-failed' })],
  ['import タスクの実行に失敗: ', (detail) => msg(str`import タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.import-task-failed' })],
  ['export タスクの実行に失敗: ', (detail) => msg(str`export タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.export-task-failed' })],
  ['manifest 読込タスクの実行に失敗: ', (detail) => msg(str`manifest 読込タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.manifest-task-failed' })],
  ['finalize タスクの実行に失敗: ', (detail) => msg(str`finalize タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.finalize-task-failed' })],
  ['予告タスクの実行に失敗: ', (detail) => msg(str`予告タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.predict-task-failed' })],
  ['置き換えの記録の読み込みに失敗: ', (detail) => msg(str`置き換えの記録の読み込みに失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.replacements-read-failed' })],
  ['検索インデックス再構築に失敗: ', (detail) => msg(str`検索インデックス再構築に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.index-rebuild-failed' })],
  ['音源の検索場所を指定してください。', () => msg('音源の検索場所を指定してください。', { id: 'native.search-root-required' })],
  ['DB クリア実行中は処理できません。完了を待ってください。', () => msg('DB クリア実行中は処理できません。完了を待ってください。', { id: 'native.busy-clearing' })],
  ['書き出しに失敗しました: ', (detail) => {
    const reason = nativeTextInWindow(detail) ?? detail;
    return msg(str`書き出しに失敗しました: ${reason}`, { id: 'native.export-failed' });
  }],
];

// Whole texts with a name inside them, kept as it is.
const SHAPED: ReadonlyArray<[RegExp, Wording]> = [
  [/^想定外のエントリ '(.*)' が含まれています。壊れた \.ovlib の可能性があります。$/s, (name) =>
    msg(str`想定外のエントリ '${name}' が含まれています。壊れた .ovlib の可能性があります。`, { id: 'native.bundle-unexpected-entry' })],
];

// The window's wording of a text that is wholly a native one, or null.
export function nativeTextInWindow(text: string): string | null {
  const kind = errorKindOf(text);
  if (kind !== null) return errorKindText(kind);
  for (const [shape, wording] of SHAPED) {
    const m = shape.exec(text);
    if (m) return wording(m[1]);
  }
  for (const [native, wording] of KNOWN) {
    if (native.endsWith(': ') ? text.startsWith(native) : text === native || text.startsWith(`${native}: `)) {
      return wording(native.endsWith(': ') ? text.slice(native.length) : '');
    }
  }
  return null;
}

// Where the window's own words end and a carried text begins: the start, or
// after each ": " (a full-width colon in Chinese).
const JOINS = /: |：/g;

// A notice with any native part in the window's language; the rest unchanged.
export function noticeInWindow(message: string): string {
  const whole = nativeTextInWindow(message);
  if (whole !== null) return whole;
  for (const m of message.matchAll(JOINS)) {
    const at = m.index + m[0].length;
    const carried = nativeTextInWindow(message.slice(at));
    if (carried !== null) return message.slice(0, at) + carried;
  }
  return message;
}
