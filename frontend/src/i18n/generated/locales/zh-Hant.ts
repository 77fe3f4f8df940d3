
    // Do not modify this file by hand!
    // Re-generate this file by running lit-localize

    
    import {str} from '@lit/localize';

    /* eslint-disable no-irregular-whitespace */
    /* eslint-disable @typescript-eslint/no-explicit-any */

    export const templates = {
      'add-library.cancel': `取消`,
'add-library.close-aria': `關閉`,
'add-library.confirm': `新增`,
'add-library.folder-label': `要新增的資料夾:`,
'add-library.name-label': `音效庫名稱`,
'add-library.title': `新增音效庫`,
'add-library.ucs-toggle': `使用 UCS 自動標記`,
'add-library.watch-toggle': `納入即時更新`,
'app-shell.left.empty': `登錄資料夾後，音效庫會顯示在這裡。`,
'app-shell.left.libraries': `音效庫`,
'app-shell.libadd.empty': `請輸入音效庫名稱`,
'app-shell.libmenu.add': `新增音效庫...`,
'app-shell.libmenu.delete-folder-all-confirm': str`刪除資料夾「${0}」及其所有內容嗎?`,
'app-shell.libmenu.delete-folder-all-keep-libraries': str`刪除資料夾「${0}」及其所有內容嗎?
其中的音效庫不會被刪除，將上移一層`,
'app-shell.libmenu.delete-folder-all-with-libraries': str`刪除資料夾「${0}」及其所有內容嗎?
其中的音效庫也會被刪除`,
'app-shell.libmenu.delete-folder-confirm': str`刪除資料夾「${0}」嗎?
其中的項目將上移一層`,
'app-shell.libmenu.delete-folder-empty-confirm': str`刪除資料夾「${0}」嗎?`,
'app-shell.libmenu.delete-folders-all-confirm': str`刪除所選的 ${0} 個資料夾及其所有內容嗎?`,
'app-shell.libmenu.delete-folders-all-keep-libraries': str`刪除所選的 ${0} 個資料夾及其所有內容嗎?
資料夾中的音效庫會保留並移到上層`,
'app-shell.libmenu.delete-folders-all-with-libraries': str`刪除所選的 ${0} 個資料夾及其所有內容嗎?
資料夾中的音效庫也會被刪除`,
'app-shell.libmenu.delete-folders-confirm': str`刪除所選的 ${0} 個資料夾嗎?
資料夾中的項目將移到上層`,
'app-shell.libmenu.delete-folders-empty-confirm': str`刪除所選的 ${0} 個資料夾嗎?`,
'app-shell.libmenu.library-dup': `已存在同名的音效庫`,
'app-shell.scan-cancelled': str`掃描已取消: ${0}`,
'app-shell.scan-progress': str`正在掃描: ${0}`,
'app-shell.startup.index-error': str`無法確認搜尋索引已就緒: ${0}`,
'app-shell.startup.index-unavailable': str`搜尋索引無法使用: ${0}`,
'app-shell.status.items': str`${0} 項`,
'app-shell.status.selection': str`已選 ${0} 項`,
'app-shell.status.selection-total': `合計:`,
'app-shell.tagmenu.delete-tag-confirm': str`刪除標籤「${0}」嗎?`,
'app-shell.tagmenu.delete-tag-descendants-confirm': str`刪除標籤「${0}」及其下所有子標籤嗎?`,
'app-shell.tagmenu.delete-tag-reparent-confirm': str`刪除標籤「${0}」嗎?
子標籤及以下將移到上層`,
'app-shell.tagmenu.delete-tags-confirm': str`刪除所選的 ${0} 個標籤嗎?`,
'app-shell.tagmenu.delete-tags-descendants-confirm': `刪除所選標籤及其下所有子標籤嗎?`,
'app-shell.tagmenu.delete-tags-reparent-confirm': str`刪除所選的 ${0} 個標籤嗎?
子標籤及以下將移到上層`,
'collection-tree.dialog.delete-folder-all-keep-locked': str`刪除資料夾「${0}」及其所有內容嗎?
其中已鎖定的收藏不會被刪除，將上移一層`,
'collection-tree.dialog.delete-folder-all-with-collections': str`刪除資料夾「${0}」及其所有內容嗎?
其中的收藏也會被刪除`,
'collection-tree.dialog.delete-folders-all-keep-locked': str`刪除所選的 ${0} 個資料夾及其所有內容嗎?
資料夾中已鎖定的收藏會保留並移到上層`,
'collection-tree.dialog.delete-folders-all-with-collections': str`刪除所選的 ${0} 個資料夾及其所有內容嗎?
資料夾中的收藏也會被刪除`,
'collection-tree.dialog.delete-locked-second-confirm': `此收藏已鎖定。確定要刪除嗎?`,
'delete-dialog.cancel': `取消`,
'delete-dialog.close-aria': `關閉`,
'delete-dialog.confirm': `刪除`,
'delete-dialog.settings-label': `刪除設定:`,
'dialog.cancel': `取消`,
'dialog.ok': `確定`,
'field.bit-depth': `位元深度`,
'field.bit-rate': `位元率`,
'field.channels': `聲道`,
'field.duration': `長度`,
'field.folder': `資料夾`,
'field.format': `格式`,
'field.library': `音效庫`,
'field.loop': `循環`,
'field.modified': `修改時間`,
'field.name': `名稱`,
'field.rating': `評分`,
'field.sample-rate': `取樣率`,
'field.size': `大小`,
'lib-locations.menu': `檢查音效庫位置...`,
'notifications.drop-not-a-folder': `請拖放資料夾 (檔案不能成為音效庫)`,
'notifications.folder-contains-lib': str`「${0}」是包含現有音效庫的資料夾。請先刪除該音效庫。`,
'notifications.folder-inside-lib': str`「${0}」是現有音效庫中的資料夾`,
'notifications.library-list-error': str`無法載入音效庫清單: ${0}`,
'notifications.library-ready': str`音效庫「${0}」已登錄`,
'notifications.library-register-error': str`無法登錄「${0}」: ${1}`,
'notifications.library-scan-error': str`無法掃描「${0}」: ${1}`,
'notifications.playback-error': str`無法播放「${0}」: ${1}`,
'notifications.portable-other-storage': `可攜版只能將與應用程式位於同一儲存裝置上的資料夾登錄為音效庫`,
'notifications.result-sort-error': str`無法重新排序: ${0}`,
'notifications.search-error': str`搜尋失敗: ${0}`,
'notifications.watch-auto-disabled': str`音效庫「${0}」的即時更新已停止`,
'notifications.watch-root-missing': str`找不到音效庫「${0}」的資料夾 - 即時更新已停止`,
'notifications.watch-start-root-missing': str`音效庫「${0}」的資料夾不存在，無法開始即時更新`,
'notifications.watch-toggle-error': str`無法變更「${0}」的即時更新: ${1}`,
'result-list.col.waveform': `波形`,
'result-list.empty': `沒有符合的音效`,
'result-list.searching': `正在搜尋…`,
'search-bar.clear-aria': `清除所有搜尋條件`,
'search-bar.clear-title': `清除所有搜尋條件`,
'search-bar.input-aria-label': `搜尋`,
'search-bar.placeholder': `關鍵字搜尋 (按 Enter 執行)`,
'toast.close': `關閉`,
'topbar.theme-toggle': `切換主題`,
'transport.no-selection': `未選擇音效`,
'transport.play': `播放`,
'transport.speed': `速度`,
'transport.stop': `停止`,
'transport.volume': `音量`,
'transport.waveform-aria': `波形`,
'welcome.guide-message': `點擊右上角的「?」按鈕即可開啟使用者指南，可用來查閱各項操作方式。`,
'welcome.guide-ok': `關閉`,
'welcome.guide-title': `關於使用者指南`,
    };
  