
    // Do not modify this file by hand!
    // Re-generate this file by running lit-localize

    
    import {str} from '@lit/localize';

    /* eslint-disable no-irregular-whitespace */
    /* eslint-disable @typescript-eslint/no-explicit-any */

    export const templates = {
      'add-library.cancel': `取消`,
'add-library.close-aria': `关闭`,
'add-library.confirm': `添加`,
'add-library.folder-label': `要添加的文件夹:`,
'add-library.name-label': `音效库名称`,
'add-library.title': `新建音效库`,
'add-library.ucs-toggle': `使用 UCS 自动标记`,
'add-library.watch-toggle': `纳入实时更新`,
'app-shell.left.empty': `注册文件夹后，音效库会显示在这里。`,
'app-shell.left.libraries': `音效库`,
'app-shell.libadd.empty': `请输入音效库名称`,
'app-shell.libmenu.add': `新建音效库...`,
'app-shell.libmenu.delete-folder-all-confirm': str`删除文件夹“${0}”及其全部内容吗?`,
'app-shell.libmenu.delete-folder-all-keep-libraries': str`删除文件夹“${0}”及其全部内容吗?
其中的音效库不会被删除，将上移一级`,
'app-shell.libmenu.delete-folder-all-with-libraries': str`删除文件夹“${0}”及其全部内容吗?
其中的音效库也会被删除`,
'app-shell.libmenu.delete-folder-confirm': str`删除文件夹“${0}”吗?
其中的项目将上移一级`,
'app-shell.libmenu.delete-folder-empty-confirm': str`删除文件夹“${0}”吗?`,
'app-shell.libmenu.delete-folders-all-confirm': str`删除所选的 ${0} 个文件夹及其全部内容吗?`,
'app-shell.libmenu.delete-folders-all-keep-libraries': str`删除所选的 ${0} 个文件夹及其全部内容吗?
文件夹中的音效库会保留并移到上级`,
'app-shell.libmenu.delete-folders-all-with-libraries': str`删除所选的 ${0} 个文件夹及其全部内容吗?
文件夹中的音效库也会被删除`,
'app-shell.libmenu.delete-folders-confirm': str`删除所选的 ${0} 个文件夹吗?
文件夹中的项目将移到上级`,
'app-shell.libmenu.delete-folders-empty-confirm': str`删除所选的 ${0} 个文件夹吗?`,
'app-shell.libmenu.library-dup': `已存在同名的音效库`,
'app-shell.scan-cancelled': str`扫描已取消: ${0}`,
'app-shell.scan-progress': str`正在扫描: ${0}`,
'app-shell.startup.index-error': str`无法确认搜索索引已就绪: ${0}`,
'app-shell.startup.index-unavailable': str`搜索索引不可用: ${0}`,
'app-shell.status.items': str`${0} 项`,
'app-shell.status.selection': str`已选 ${0} 项`,
'app-shell.status.selection-total': `合计:`,
'app-shell.tagmenu.delete-tag-confirm': str`删除标签“${0}”吗?`,
'app-shell.tagmenu.delete-tag-descendants-confirm': str`删除标签“${0}”及其下所有子标签吗?`,
'app-shell.tagmenu.delete-tag-reparent-confirm': str`删除标签“${0}”吗?
子标签及以下将移到上级`,
'app-shell.tagmenu.delete-tags-confirm': str`删除所选的 ${0} 个标签吗?`,
'app-shell.tagmenu.delete-tags-descendants-confirm': `删除所选标签及其下所有子标签吗?`,
'app-shell.tagmenu.delete-tags-reparent-confirm': str`删除所选的 ${0} 个标签吗?
子标签及以下将移到上级`,
'collection-tree.dialog.delete-folder-all-keep-locked': str`删除文件夹“${0}”及其全部内容吗?
其中已锁定的收藏不会被删除，将上移一级`,
'collection-tree.dialog.delete-folder-all-with-collections': str`删除文件夹“${0}”及其全部内容吗?
其中的收藏也会被删除`,
'collection-tree.dialog.delete-folders-all-keep-locked': str`删除所选的 ${0} 个文件夹及其全部内容吗?
文件夹中已锁定的收藏会保留并移到上级`,
'collection-tree.dialog.delete-folders-all-with-collections': str`删除所选的 ${0} 个文件夹及其全部内容吗?
文件夹中的收藏也会被删除`,
'collection-tree.dialog.delete-locked-second-confirm': `此收藏已锁定。确定要删除吗?`,
'delete-dialog.cancel': `取消`,
'delete-dialog.close-aria': `关闭`,
'delete-dialog.confirm': `删除`,
'delete-dialog.settings-label': `删除设置:`,
'dialog.cancel': `取消`,
'dialog.ok': `确定`,
'field.bit-depth': `位深度`,
'field.bit-rate': `比特率`,
'field.channels': `声道`,
'field.duration': `时长`,
'field.folder': `文件夹`,
'field.format': `格式`,
'field.library': `音效库`,
'field.loop': `循环`,
'field.modified': `修改时间`,
'field.name': `名称`,
'field.rating': `评分`,
'field.sample-rate': `采样率`,
'field.size': `大小`,
'lib-locations.menu': `检查音效库位置...`,
'notifications.drop-not-a-folder': `请拖放文件夹 (文件不能成为音效库)`,
'notifications.folder-contains-lib': str`“${0}”是包含现有音效库的文件夹。请先删除该音效库。`,
'notifications.folder-inside-lib': str`“${0}”是现有音效库中的文件夹`,
'notifications.library-list-error': str`无法加载音效库列表: ${0}`,
'notifications.library-ready': str`音效库“${0}”已注册`,
'notifications.library-register-error': str`无法注册“${0}”: ${1}`,
'notifications.library-scan-error': str`无法扫描“${0}”: ${1}`,
'notifications.playback-error': str`无法播放“${0}”: ${1}`,
'notifications.portable-other-storage': `便携版只能将与应用位于同一存储设备上的文件夹注册为音效库`,
'notifications.result-sort-error': str`无法重新排序: ${0}`,
'notifications.search-error': str`搜索失败: ${0}`,
'notifications.watch-auto-disabled': str`音效库“${0}”的实时更新已停止`,
'notifications.watch-root-missing': str`找不到音效库“${0}”的文件夹 - 实时更新已停止`,
'notifications.watch-start-root-missing': str`音效库“${0}”的文件夹不存在，无法开始实时更新`,
'notifications.watch-toggle-error': str`无法更改“${0}”的实时更新: ${1}`,
'result-list.col.waveform': `波形`,
'result-list.empty': `没有匹配的音效`,
'result-list.searching': `正在搜索…`,
'search-bar.clear-aria': `清除所有搜索条件`,
'search-bar.clear-title': `清除所有搜索条件`,
'search-bar.input-aria-label': `搜索`,
'search-bar.placeholder': `关键词搜索 (按 Enter 执行)`,
'toast.close': `关闭`,
'topbar.theme-toggle': `切换主题`,
'transport.no-selection': `未选择音效`,
'transport.play': `播放`,
'transport.speed': `速度`,
'transport.stop': `停止`,
'transport.volume': `音量`,
'transport.waveform-aria': `波形`,
'welcome.guide-message': `点击右上角的“?”按钮即可打开用户指南，可用来查阅各项操作方法。`,
'welcome.guide-ok': `关闭`,
'welcome.guide-title': `关于用户指南`,
    };
  