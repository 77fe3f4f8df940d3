// The native side words its refusals and failures in Japanese, whatever
// language the window speaks. A notice that carries one (alone, or after the
// window's own "…: ") is shown with the native part in the window's language:
// a read failure as its kind, a known refusal as its translation, the
// paths and names it names kept as they are.
import { msg, str } from '@lit/localize';
import { errorKindOf, errorKindText } from '../transport/error-kinds';
import { DAMAGE_WORDINGS, DEEPER_FAILURES } from './native-failures';
import { libraryFailureText } from './library-failure';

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
  // A write that met a full disk, in the system's words (a bundle, a collection file).
  ['io error: No space left on device', () => msg('ディスクがいっぱいです (空き容量がありません)', { id: 'native.io-disk-full' })],
  ['データフォルダのディスクがいっぱいのため、このライブラリを開けません。空きができると自動で開きます。', () =>
    msg('データフォルダのディスクがいっぱいのため、このライブラリを開けません。空きができると自動で開きます。', { id: 'native.library-unavailable-disk-full' })],
  ['このライブラリのデータベースは壊れているため開けません: ', (detail) =>
    msg(str`このライブラリのデータベースは壊れているため開けません: ${detail}`, { id: 'native.library-damaged' })],
  ['このライブラリのデータベースを今は開けません。開けるようになると自動で戻ります。', () =>
    msg('このライブラリのデータベースを今は開けません。開けるようになると自動で戻ります。', { id: 'native.library-unavailable' })],
  ['書き込み先が不正です: ', (detail) => msg(str`書き込み先が不正です: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.write-target-invalid' })],
  ['ライブラリの場所の確認に失敗しました: ', (detail) => msg(str`ライブラリの場所の確認に失敗しました: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.verify-locations-failed' })],
  ['マッチングの実行に失敗しました: ', (detail) => msg(str`マッチングの実行に失敗しました: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.portable-matching-failed' })],
  ['波形抽出タスク失敗: ', (detail) => msg(str`波形抽出タスク失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.waveform-task-failed' })],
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
  ['スクラッチはこの操作の対象外です', () => msg('スクラッチはこの操作の対象外です', { id: 'native.scratch-not-allowed' })],
  ['フォルダが存在しません: ', (detail) => msg(str`フォルダが存在しません: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.folder-id-missing' })],
  ['同名のコレクションが既にあります: ', (detail) => msg(str`同名のコレクションが既にあります: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.collection-name-taken' })],
  ['同名のフォルダが既にあります: ', (detail) => msg(str`同名のフォルダが既にあります: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.folder-name-taken' })],
  ['整理フォルダが見つかりません', () => msg('整理フォルダが見つかりません', { id: 'native.organizing-folder-missing' })],
  ['ポータブル版ではないためマッチングできません', () => msg('ポータブル版ではないためマッチングできません', { id: 'native.match-needs-portable' })],
  ['マッチングは既に実行中です', () => msg('マッチングは既に実行中です', { id: 'native.match-running' })],
  ['ライブラリの場所の確認は既に実行中です', () => msg('ライブラリの場所の確認は既に実行中です', { id: 'native.root-check-running' })],
  ['ポータブル版ではこの確認を使いません (マッチングを使います)', () => msg('ポータブル版ではこの確認を使いません (マッチングを使います)', { id: 'native.root-check-portable' })],
  ['ライブラリ名を入力してください', () => msg('ライブラリ名を入力してください', { id: 'native.library-name-required' })],
  ['ルールファイルの削除に失敗: ', (detail) => msg(str`ルールファイルの削除に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.rules-file-delete-failed' })],
  ['Claude Desktop の設定フォルダが見つかりません', () => msg('Claude Desktop の設定フォルダが見つかりません', { id: 'native.claude-config-folder-missing' })],
  ['Claude Desktop が見つかりません。先にインストールしてください', () => msg('Claude Desktop が見つかりません。先にインストールしてください', { id: 'native.claude-missing' })],
  ['Codex の設定フォルダが見つかりません', () => msg('Codex の設定フォルダが見つかりません', { id: 'native.codex-config-folder-missing' })],
  ['Codex が見つかりません。先にインストールしてください', () => msg('Codex が見つかりません。先にインストールしてください', { id: 'native.codex-missing' })],
  ['ブリッジのコピーに失敗しました: ', (detail) => msg(str`ブリッジのコピーに失敗しました: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.bridge-copy-failed' })],
  ['同梱ブリッジが本人の所有でないか他のユーザーが書き込めるため、コピーしません (安全のため中止しました)', () => msg('同梱ブリッジが本人の所有でないか他のユーザーが書き込めるため、コピーしません (安全のため中止しました)', { id: 'native.bridge-source-unsafe' })],
  ['current_exe 取得失敗: ', (detail) => msg(str`current_exe 取得失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.exe-path-failed' })],
  ['/proc/self/exe を読めませんでした', () => msg('/proc/self/exe を読めませんでした', { id: 'native.proc-exe-unreadable' })],
  ['exe に親ディレクトリが無い', () => msg('exe に親ディレクトリが無い', { id: 'native.exe-without-parent' })],
  ['ブリッジのコピー先が symlink / reparse point です (安全のため中止しました)', () => msg('ブリッジのコピー先が symlink / reparse point です (安全のため中止しました)', { id: 'native.bridge-dest-link' })],
  ['ブリッジ置き場が symlink / reparse point です (安全のため中止しました)', () => msg('ブリッジ置き場が symlink / reparse point です (安全のため中止しました)', { id: 'native.bridge-folder-link' })],
  ['ブリッジ置き場を本人限定で作成できませんでした: ', (detail) => msg(str`ブリッジ置き場を本人限定で作成できませんでした: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.bridge-folder-not-private' })],
  ['ブリッジの配置に失敗しました: ', (detail) => msg(str`ブリッジの配置に失敗しました: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.bridge-place-failed' })],
  ['OS 側のブリッジを削除できませんでした: ', (detail) => msg(str`OS 側のブリッジを削除できませんでした: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.bridge-remove-failed' })],
  ['他のインスタンスが AI 連携を操作中です。少し待ってからやり直してください', () => msg('他のインスタンスが AI 連携を操作中です。少し待ってからやり直してください', { id: 'native.bridge-busy' })],
  ['ブリッジのファイルが使用中です。AI クライアント (Claude Desktop / Codex) を終了してからやり直してください', () => msg('ブリッジのファイルが使用中です。AI クライアント (Claude Desktop / Codex) を終了してからやり直してください', { id: 'native.bridge-in-use' })],
  ['AI 連携のブリッジ (orvane-mcp) が見つからないため、設定は書き込みませんでした。Orvane を入れ直してください: ', (detail) => msg(str`AI 連携のブリッジ (orvane-mcp) が見つからないため、設定は書き込みませんでした。Orvane を入れ直してください: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.bridge-missing' })],
  ['既存の設定ファイルを解釈できませんでした (JSON 形式ではありません): ', (detail) => msg(str`既存の設定ファイルを解釈できませんでした (JSON 形式ではありません): ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.config-not-json' })],
  ['設定ファイルの最上位が JSON オブジェクトではありません', () => msg('設定ファイルの最上位が JSON オブジェクトではありません', { id: 'native.config-top-not-object' })],
  ['mcpServers が JSON オブジェクトではありません', () => msg('mcpServers が JSON オブジェクトではありません', { id: 'native.config-servers-not-object' })],
  ['設定の書き出しに失敗: ', (detail) => msg(str`設定の書き出しに失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.config-render-failed' })],
  ['設定の書き込みに失敗: ', (detail) => msg(str`設定の書き込みに失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.config-write-failed' })],
  ['設定の反映に失敗: ', (detail) => msg(str`設定の反映に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.config-replace-failed' })],
  ['バックアップの作成に失敗: ', (detail) => msg(str`バックアップの作成に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.config-backup-failed' })],
  ['E2E 隔離中は OS 側へブリッジをコピーしません', () => msg('E2E 隔離中は OS 側へブリッジをコピーしません', { id: 'native.bridge-copy-isolated' })],
  ['OS 側のブリッジ置き場を決められませんでした', () => msg('OS 側のブリッジ置き場を決められませんでした', { id: 'native.bridge-folder-unknown' })],
  ['Claude Desktop の状態を確認できませんでした: ', (detail) => msg(str`Claude Desktop の状態を確認できませんでした: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.claude-status-failed' })],
  ['Codex の状態を確認できませんでした: ', (detail) => msg(str`Codex の状態を確認できませんでした: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.codex-status-failed' })],
  ['既存の設定ファイルを解釈できませんでした (TOML 形式ではありません): ', (detail) => msg(str`既存の設定ファイルを解釈できませんでした (TOML 形式ではありません): ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.config-not-toml' })],
  ['mcp_servers が TOML テーブルではありません', () => msg('mcp_servers が TOML テーブルではありません', { id: 'native.config-servers-not-table' })],
  ['library_id / file_id が u32 範囲外です: ', (detail) => msg(str`library_id / file_id が u32 範囲外です: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.history-id-out-of-range' })],
  ['再生状態の取得に失敗: ', (detail) => msg(str`再生状態の取得に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.playback-state-failed' })],
  ['ライブラリ照合タスクの実行に失敗: ', (detail) => msg(str`ライブラリ照合タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.identity-task-failed' })],
  ['クリップボードを開けません: ', (detail) => msg(str`クリップボードを開けません: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.clipboard-unavailable' })],
  ['ファイル参照のコピーに失敗: ', (detail) => msg(str`ファイル参照のコピーに失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.file-refs-copy-failed' })],
  ['パス解決タスクの実行に失敗: ', (detail) => msg(str`パス解決タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.paths-task-failed' })],
  ['クリップボード解決タスクの実行に失敗: ', (detail) => msg(str`クリップボード解決タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.clipboard-resolve-task-failed' })],
  ['ドラッグ分類タスク失敗: ', (detail) => msg(str`ドラッグ分類タスク失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.drag-kind-task-failed' })],
  ['CLAP 音声モデルが見つからない', () => msg('CLAP 音声モデルが見つからない', { id: 'native.clap-model-missing' })],
  ['類似区間の機能を初期化できていません', () => msg('類似区間の機能を初期化できていません', { id: 'native.segments-not-ready' })],
  ['類似区間の選択タスクの実行に失敗: ', (detail) => msg(str`類似区間の選択タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.segments-select-task-failed' })],
  ['類似区間の先読みタスクの実行に失敗: ', (detail) => msg(str`類似区間の先読みタスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.segments-prefetch-task-failed' })],
  ['config.json 読込失敗: ', (detail) => msg(str`config.json 読込失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.layout-read-failed' })],
  ['ダイアログタスクの実行に失敗: ', (detail) => msg(str`ダイアログタスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.dialog-task-failed' })],
  // The detail is the desktop's own words (its bus, its file handlers): the reason goes first.
  ['ファイルマネージャの起動に失敗: ', (detail) => msg(str`ファイルを表示できるファイルマネージャに接続できませんでした (${nativeTextInWindow(detail) ?? detail})`, { id: 'native.file-manager-failed' })],
  ['tag が存在しません: ', (detail) => msg(str`tag が存在しません: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.tag-id-missing' })],
  ['rating は 0-5 の範囲です: ', (detail) => msg(str`rating は 0-5 の範囲です: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.rating-out-of-range' })],
  ['タグ名が空です', () => msg('タグ名が空です', { id: 'native.tag-name-empty' })],
  ['タグ名にスラッシュ (/) は使えません', () => msg('タグ名にスラッシュ (/) は使えません', { id: 'native.tag-name-slash' })],
  ['同名のタグが既にあります: ', (detail) => msg(str`同名のタグが既にあります: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.tag-name-taken' })],
  ['スクラッチ取り込みタスクの実行に失敗: ', (detail) => msg(str`スクラッチ取り込みタスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.scratch-add-task-failed' })],
  ['スクラッチ一覧タスクの実行に失敗: ', (detail) => msg(str`スクラッチ一覧タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.scratch-list-task-failed' })],
  ['スクラッチ件数タスクの実行に失敗: ', (detail) => msg(str`スクラッチ件数タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.scratch-count-task-failed' })],
  ['スクラッチ全消去タスクの実行に失敗: ', (detail) => msg(str`スクラッチ全消去タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.scratch-clear-task-failed' })],
  ['スクラッチ削除タスクの実行に失敗: ', (detail) => msg(str`スクラッチ削除タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.scratch-remove-task-failed' })],
  ['スクラッチ並び替えタスクの実行に失敗: ', (detail) => msg(str`スクラッチ並び替えタスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.scratch-reorder-task-failed' })],
  ['スクラッチ解析状態タスクの実行に失敗: ', (detail) => msg(str`スクラッチ解析状態タスクの実行に失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.scratch-analysis-task-failed' })],
  ['フォルダの探索に失敗しました: ', (detail) => msg(str`フォルダの探索に失敗しました: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.root-search-failed' })],
  ['再生準備タスク失敗: ', (detail) => msg(str`再生準備タスク失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.play-prepare-task-failed' })],
  ['状態取得タスク失敗: ', (detail) => msg(str`状態取得タスク失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.state-task-failed' })],
  ['ルートの選び直しに失敗しました: ', (detail) => msg(str`ルートの選び直しに失敗しました: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.rebind-task-failed' })],
  ['デバイス列挙タスク失敗: ', (detail) => msg(str`デバイス列挙タスク失敗: ${nativeTextInWindow(detail) ?? detail}`, { id: 'native.device-list-task-failed' })],
  ['書き出しに失敗しました: ', (detail) => {
    const reason = nativeTextInWindow(detail) ?? detail;
    return msg(str`書き出しに失敗しました: ${reason}`, { id: 'native.export-failed' });
  }],
  // A bundle's archive failed: the ZIP library's own English reason.
  ['zip error: ', (reason) => msg(str`ZIP エラー: ${zipReasonInWindow(reason)}`, { id: 'native.zip-error' })],
  ['部分 D&D を実行できませんでした: ', (reason) =>
    msg(str`部分 D&D を実行できませんでした: ${nativeTextInWindow(reason) ?? reason}`, { id: 'native.clip-drag-failed' })],
  ['チャンネルごとのリサンプル結果の長さが揃いません', () =>
    msg('チャンネルごとのリサンプル結果の長さが揃いません', { id: 'native.resample-channel-lengths' })],
  // Why a passage search cannot find its sound.
  ['アプリの終了処理中', () => msg('アプリの終了処理中', { id: 'native.passage.app-exiting' })],
  ['ライブラリの場所の確認が必要', () => msg('ライブラリの場所の確認が必要', { id: 'native.passage.location-unconfirmed' })],
  ['ライブラリが無い (削除済み)', () => msg('ライブラリが無い (削除済み)', { id: 'native.passage.library-deleted' })],
  ['ライブラリのフォルダが未解決', () => msg('ライブラリのフォルダが未解決', { id: 'native.passage.library-folder-unresolved' })],
  ['ファイルの行が無い', () => msg('ファイルの行が無い', { id: 'native.passage.file-row-gone' })],
  ['スクラッチ領域が使えない起動', () => msg('スクラッチ領域が使えない起動', { id: 'native.passage.scratch-unavailable' })],
  ['スクラッチ項目の id が範囲外', () => msg('スクラッチ項目の id が範囲外', { id: 'native.passage.scratch-id-range' })],
  ['スクラッチ項目が無い', () => msg('スクラッチ項目が無い', { id: 'native.passage.scratch-item-gone' })],
  ['スクラッチ項目のファイル名が不正', () => msg('スクラッチ項目のファイル名が不正', { id: 'native.passage.scratch-file-name' })],
  // The assistants' endpoint folder that others could still reach.
  ['endpoint 退避の共有親ディレクトリを作り直しても本人限定になりません: ', (path) =>
    msg(str`endpoint 退避の共有親ディレクトリを作り直しても本人限定になりません: ${path}`, { id: 'native.endpoint-shared-parent-open' })],
  ['退避ディレクトリの所有者 / DACL が本人限定になりませんでした: ', (path) =>
    msg(str`退避ディレクトリの所有者 / DACL が本人限定になりませんでした: ${path}`, { id: 'native.endpoint-folder-open' })],
];

// The ZIP library's reasons (its English texts, some followed by ": " and the
// system's words), the common ones in the window's language.
const ZIP_REASONS: ReadonlyArray<[string, () => string]> = [
  ['Not a zip archive', () => msg('ZIP 形式のファイルではありません', { id: 'native.zip.not-zip' })],
  ['Zip archive inconsistent', () => msg('ZIP の中身に矛盾があります (壊れている可能性があります)', { id: 'native.zip.inconsistent' })],
  ['Possibly truncated or corrupted zip archive', () => msg('ZIP が途中で切れているか壊れている可能性があります', { id: 'native.zip.truncated' })],
  ['Premature end of file', () => msg('ファイルが途中で終わっています', { id: 'native.zip.premature-end' })],
  ['CRC error', () => msg('CRC が一致しません (壊れています)', { id: 'native.zip.crc' })],
  ['Compressed data invalid', () => msg('圧縮されたデータが壊れています', { id: 'native.zip.data-invalid' })],
  ['Compression method not supported', () => msg('対応していない圧縮方式です', { id: 'native.zip.compression' })],
  ['Encryption method not supported', () => msg('対応していない暗号化方式です', { id: 'native.zip.encryption' })],
  ["Can't open file", () => msg('ファイルを開けません', { id: 'native.zip.cannot-open' })],
  ['No such file', () => msg('ファイルが見つかりません', { id: 'native.zip.no-such-file' })],
  ['Read error', () => msg('読み込みに失敗しました', { id: 'native.zip.read' })],
  ['Write error', () => msg('書き込みに失敗しました', { id: 'native.zip.write' })],
  ['Seek error', () => msg('読み書きの位置を移せませんでした', { id: 'native.zip.seek' })],
  ['Malloc failure', () => msg('メモリが足りません', { id: 'native.zip.memory' })],
  ['Operation cancelled', () => msg('キャンセルしました', { id: 'native.zip.cancelled' })],
];

function zipReasonInWindow(reason: string): string {
  for (const [english, wording] of ZIP_REASONS) {
    if (reason === english) return wording();
    if (reason.startsWith(`${english}: `)) return `${wording()}: ${reason.slice(english.length + 2)}`;
  }
  return reason;
}

// Whole texts with names or numbers inside them, kept as they are.
const SHAPED: ReadonlyArray<[RegExp, (...parts: string[]) => string]> = [
  // A file of the data folder another program (a backup tool, an sqlite3
  // shell) kept longer than the change waits: SQLite's words, with the file.
  [/^database is locked \((libs\/[0-9a-f]{32}\/meta\.db)\)$/s, (file) => libraryFailureText({ kind: 'held', file })],
  [/^database is locked \((core\.db|analysis\.db|undo\.db)\)$/s, (file) =>
    msg(str`データフォルダの ${file} を別のプログラム (バックアップツールや sqlite3 シェルなど) が Orvane の待つ時間 (5 秒) より長く使用しているため、何も変更されませんでした。そのプログラムが手放してからもう一度お試しください`,
      { id: 'native.held-data-file' })],
  [/^database is locked \(core\.db or (libs\/[0-9a-f]{32}\/meta\.db)\)$/s, (file) =>
    msg(str`データフォルダの core.db か ${file} を別のプログラム (バックアップツールや sqlite3 シェルなど) が Orvane の待つ時間 (5 秒) より長く使用しているため、何も変更されませんでした。そのプログラムが手放してからもう一度お試しください`,
      { id: 'native.held-core-or-catalogue' })],
  // A node deleted elsewhere (the command line, the assistant) while the window
  // still showed it: every face's sentence, worded in the window's language.
  [/^no collection has the id (\d+): it no longer exists, or never did$/s, (id) =>
    msg(str`ID ${id} のコレクションはありません (削除されたか、はじめからありません)`, { id: 'native.collection-id-gone' })],
  [/^no collection folder has the id (\d+): it no longer exists, or never did$/s, (id) =>
    msg(str`ID ${id} のフォルダはありません (削除されたか、はじめからありません)`, { id: 'native.collection-folder-id-gone' })],
  [/^no tag has the id (\d+): it no longer exists, or never did$/s, (id) =>
    msg(str`ID ${id} のタグはありません (削除されたか、はじめからありません)`, { id: 'native.tag-id-gone' })],
  [/^no library has the id (\d+): it no longer exists, or never did$/s, (id) =>
    msg(str`ID ${id} のライブラリはありません (削除されたか、はじめからありません)`, { id: 'native.library-id-gone' })],
  [/^no library folder has the id (\d+): it no longer exists, or never did$/s, (id) =>
    msg(str`ID ${id} のライブラリフォルダはありません (削除されたか、はじめからありません)`, { id: 'native.library-folder-id-gone' })],
  [/^name is too long \(max 256 characters\)$/s, () =>
    msg('名前が長すぎます (256 文字まで)', { id: 'native.node-name-too-long' })],
  [/^想定外のエントリ '(.*)' が含まれています。壊れた \.ovlib の可能性があります。$/s, (name) =>
    msg(str`想定外のエントリ '${name}' が含まれています。壊れた .ovlib の可能性があります。`, { id: 'native.bundle-unexpected-entry' })],
  [/^空き容量が足りません: 取り込みには (.*) MB と、ほかの書き込みのために残す (.*) MB が要りますが、空きは (.*) MB です$/s, (needed, kept, free) =>
    msg(str`空き容量が足りません: 取り込みには ${needed} MB と、ほかの書き込みのために残す ${kept} MB が要りますが、空きは ${free} MB です`, { id: 'native.import-free-space' })],
  [/^コレクションに入れられるのは (.*) 件までです \(指定 (.*) 件\)$/s, (limit, asked) =>
    msg(str`コレクションに入れられるのは ${limit} 件までです (指定 ${asked} 件)`, { id: 'native.collection-too-many' })],
  [/^削除対象のフォルダが見つかりません \(id=(.*)\)$/s, (id) =>
    msg(str`削除対象のフォルダが見つかりません (id=${id})`, { id: 'native.folder-to-delete-missing' })],
  [/^ブリッジのコピーに失敗しました: (.*) はファイルではありません$/s, (path) =>
    msg(str`ブリッジのコピーに失敗しました: ${path} はファイルではありません`, { id: 'native.bridge-source-not-file' })],
  [/^((?:(?!: ).)+) 書込失敗: (.*)$/s, (file, reason) =>
    msg(str`${file} 書込失敗: ${nativeTextInWindow(reason) ?? reason}`, { id: 'native.file-write-failed' })],
  [/^ブリッジのファイルが使用中です。AI クライアント \(Claude Desktop \/ Codex\) を終了してからやり直してください \(詳細: (.*)\)$/s, (details) =>
    msg(str`ブリッジのファイルが使用中です。AI クライアント (Claude Desktop / Codex) を終了してからやり直してください (詳細: ${details})`, { id: 'native.bridge-in-use-details' })],
];

// The readers' refusals that name what they refused: kept with the code, not
// only as their kind.
const READER_REFUSALS: ReadonlyArray<[RegExp, (...parts: string[]) => string]> = [
  [/^未対応フォーマット: ((?:AudioFormat|SubFormat) 0x[0-9A-Fa-f]{4}) は未対応です$/s, (code) =>
    msg(str`対応していない形式です (${code})`, { id: 'native.reader-format-code' })],
  [/^未対応フォーマット: (\d+)bit は未対応です$/s, (bits) =>
    msg(str`対応していないビット深度です (${bits} ビット)`, { id: 'native.reader-bit-depth' })],
  [/^未対応フォーマット: AIFC圧縮タイプ '(.*)' は未対応です$/s, (type) =>
    msg(str`対応していない AIFC 圧縮形式です ('${type}')`, { id: 'native.reader-aifc-compression' })],
  [/^空のファイルです \(0 バイト\)$/s, () => msg('空のファイルです (0 バイト)', { id: 'native.reader-empty-file' })],
  // A whole header over bytes that hold no audio: damaged, and said so.
  [/^(?:ファイル破損: )?音声フレームを一つもデコードできません$/s, () =>
    msg('ファイルが壊れています: 音声フレームを一つもデコードできません', { id: 'native.reader-no-frame-decodes' })],
  // A file of no audio format at all, and a WAV or AIFF without the chunk that
  // says its format, are not "damaged": the user is told which it is.
  [/^無効なヘッダー: 未対応のファイルフォーマットです$/s, () => msg('音声ファイルではありません', { id: 'native.reader-not-audio' })],
  [/^必要なチャンクがありません: (fmt|COMM) ?$/s, (chunk) =>
    msg(str`フォーマットチャンク (${chunk}) がありません`, { id: 'native.reader-no-format-chunk' })],
  [/^(?:無効なヘッダー: )?エンコーダーの先頭の (.+?) フレームを除くと音が残りません \((.+?) フレームしかありません\)$/s, (priming, frames) =>
    msg(str`エンコーダーの先頭の ${priming} フレームを除くと音が残りません (${frames} フレームしかありません)`, { id: 'native.reader-priming-only' })],
];

// The window's wording of a text that is wholly a native one, or null.
export function nativeTextInWindow(text: string): string | null {
  for (const [shape, wording] of READER_REFUSALS) {
    const m = shape.exec(text);
    if (m) return wording(...m.slice(1));
  }
  const kind = errorKindOf(text);
  if (kind !== null) return errorKindText(kind);
  for (const [shape, wording] of SHAPED) {
    const m = shape.exec(text);
    if (m) return wording(...m.slice(1));
  }
  for (const [native, wording] of KNOWN) {
    if (native.endsWith(': ') ? text.startsWith(native) : text === native || text.startsWith(`${native}: `)) {
      return wording(native.endsWith(': ') ? text.slice(native.length) : '');
    }
  }
  for (const [shape, wording] of DEEPER_FAILURES) {
    const m = shape.exec(text);
    if (m) return wording(...m.slice(1).map((part) => nativeTextInWindow(part) ?? part));
  }
  return taskFailedInWindow(text);
}

// The words the tag commands name their jobs by in a failed task's text.
const JOB_WORDS: ReadonlyArray<[string, () => string]> = [
  ['UCS 自動タグ付け', () => msg('UCS 自動タグ付け', { id: 'native.job.ucs-autotag' })],
  ['rating 更新', () => msg('rating 更新', { id: 'native.job.rating-update' })],
  ['タグ削除', () => msg('タグ削除', { id: 'native.job.tag-delete' })],
  ['タグ更新', () => msg('タグ更新', { id: 'native.job.tag-update' })],
  ['タグ解除', () => msg('タグ解除', { id: 'native.job.tag-remove' })],
  ['複数タグ削除', () => msg('複数タグ削除', { id: 'native.job.tags-delete' })],
  ['タグソート', () => msg('タグソート', { id: 'native.job.tag-sort' })],
  ['タグ移動', () => msg('タグ移動', { id: 'native.job.tag-move' })],
  ['タグ色設定', () => msg('タグ色設定', { id: 'native.job.tag-color' })],
  ['全タグクリア', () => msg('全タグクリア', { id: 'native.job.tags-clear' })],
];

// A failed task the native side names by its command, or by a job word of
// its own (the tag commands').
function taskFailedInWindow(text: string): string | null {
  const m = /^((?:(?!: ).)+?) ?タスクの実行に失敗: (.*)$/s.exec(text);
  if (!m) return null;
  const [, name, detail] = m;
  const reason = nativeTextInWindow(detail) ?? detail;
  if (!/[\u3040-\u30ff\u4e00-\u9fff]/.test(name)) {
    return msg(str`${name} タスクの実行に失敗: ${reason}`, { id: 'native.named-task-failed' });
  }
  const job = JOB_WORDS.find(([word]) => word === name)?.[1]();
  if (job === undefined) return null;
  return msg(str`${job}タスクの実行に失敗: ${reason}`, { id: 'native.job-task-failed' });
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

// A library whose catalogue is damaged, as the program sends it: the file and
// the kind of damage with the values it names.
export interface LibraryDamage {
  file: string;
  kind: string;
  values: string[];
}

// The damaged library's mark, worded from the kind, never from the log's Japanese.
export function damagedLibraryText(damage: LibraryDamage): string {
  const word = DAMAGE_WORDINGS[damage.kind];
  const reason = word ? word(...damage.values) : damage.values.join(', ');
  return msg(str`このライブラリのデータベースは壊れているため開けません: ${damage.file}: ${reason}`, { id: 'native.library-damaged-kind' });
}
