// Display names of the keyboard actions and their categories.
import { msg } from '@lit/localize';
import type { Category } from '../core/shortcuts';

export function categoryLabel(c: Category): string {
  switch (c) {
    case 'playback': return msg('再生', { id: 'shortcuts.category.playback' });
    case 'speed': return msg('再生速度', { id: 'shortcuts.category.speed' });
    case 'search': return msg('検索', { id: 'shortcuts.category.search' });
    case 'tab': return msg('タブ', { id: 'shortcuts.category.tab' });
    case 'collection': return msg('コレクション', { id: 'shortcuts.category.collection' });
    case 'list': return msg('ファイル操作', { id: 'shortcuts.category.list' });
    case 'ui': return msg('その他', { id: 'shortcuts.category.ui' });
  }
}

export function actionLabel(id: string): string {
  const labels: Record<string, () => string> = {
    play: () => msg('再生', { id: 'shortcuts.action.play' }),
    stop: () => msg('停止', { id: 'shortcuts.action.stop' }),
    seekBackward: () => msg('後方へシーク', { id: 'shortcuts.action.seekBackward' }),
    seekForward: () => msg('前方へシーク', { id: 'shortcuts.action.seekForward' }),
    seekToStart: () => msg('先頭へ', { id: 'shortcuts.action.seekToStart' }),
    autoPlay: () => msg('自動再生', { id: 'shortcuts.action.autoPlay' }),
    loop: () => msg('ループ再生', { id: 'shortcuts.action.loop' }),
    continuous: () => msg('連続再生', { id: 'shortcuts.action.continuous' }),
    volumeUp: () => msg('音量を上げる', { id: 'shortcuts.action.volumeUp' }),
    volumeDown: () => msg('音量を下げる', { id: 'shortcuts.action.volumeDown' }),
    segmentNext: () => msg('次の類似区間', { id: 'shortcuts.action.segmentNext' }),
    segmentPrev: () => msg('前の類似区間', { id: 'shortcuts.action.segmentPrev' }),
    speedUp: () => msg('速度を上げる', { id: 'shortcuts.action.speedUp' }),
    speedDown: () => msg('速度を下げる', { id: 'shortcuts.action.speedDown' }),
    speedReset: () => msg('速度をリセット', { id: 'shortcuts.action.speedReset' }),
    focusSearch: () => msg('検索', { id: 'shortcuts.action.focusSearch' }),
    openScopeMenu: () => msg('対象ライブラリ / タグを選択', { id: 'shortcuts.action.openScopeMenu' }),
    clearSearch: () => msg('検索をクリア', { id: 'shortcuts.action.clearSearch' }),
    historyBack: () => msg('検索履歴を戻る', { id: 'shortcuts.action.historyBack' }),
    historyForward: () => msg('検索履歴を進む', { id: 'shortcuts.action.historyForward' }),
    selectHome: () => msg('ホームライブラリを選択', { id: 'shortcuts.action.selectHome' }),
    findSimilar: () => msg('類似音を探す', { id: 'shortcuts.action.findSimilar' }),
    toggleSearchMode: () => msg('検索モードを切り替え (キーワード / 意味)', { id: 'shortcuts.action.toggleSearchMode' }),
    switchTabNext: () => msg('次のタブ', { id: 'shortcuts.action.switchTabNext' }),
    switchTabPrev: () => msg('前のタブ', { id: 'shortcuts.action.switchTabPrev' }),
    closeTab: () => msg('タブを閉じる', { id: 'shortcuts.action.closeTab' }),
    toggleCheck: () => msg('チェック', { id: 'shortcuts.action.toggleCheck' }),
    collectionizeSearch: () => msg('検索結果をコレクションとして保存', { id: 'shortcuts.action.collectionizeSearch' }),
    saveSmartSearch: () => msg('検索をスマートコレクションとして保存', { id: 'shortcuts.action.saveSmartSearch' }),
    pinSearch: () => msg('結果をピン留め', { id: 'shortcuts.action.pinSearch' }),
    copyFiles: () => msg('ファイルをコピー', { id: 'shortcuts.action.copyFiles' }),
    copyPaths: () => msg('ファイルパスをコピー', { id: 'shortcuts.action.copyPaths' }),
    copyInfo: () => msg('情報をコピー', { id: 'shortcuts.action.copyInfo' }),
    pasteFiles: () => msg('コレクションに貼り付け', { id: 'shortcuts.action.pasteFiles' }),
    locatePlayingInList: () => msg('再生中のファイルをリストで選択', { id: 'shortcuts.action.locatePlayingInList' }),
    revealInLibrary: () => msg('ライブラリで表示', { id: 'shortcuts.action.revealInLibrary' }),
    sendToDaw: () => msg('DAW に送る', { id: 'shortcuts.action.sendToDaw' }),
    sendWholeToDaw: () => msg('無音で分割して DAW に送る', { id: 'shortcuts.action.sendWholeToDaw-v2' }),
    toggleDetailPanel: () => msg('詳細パネルの表示切り替え', { id: 'shortcuts.action.toggleDetailPanel' }),
    openHelp: () => msg('ユーザーガイドを開く', { id: 'shortcuts.action.openHelp' }),
  };
  return labels[id]?.() ?? id;
}
