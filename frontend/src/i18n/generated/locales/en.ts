
    // Do not modify this file by hand!
    // Re-generate this file by running lit-localize

    
    import {str} from '@lit/localize';

    /* eslint-disable no-irregular-whitespace */
    /* eslint-disable @typescript-eslint/no-explicit-any */

    export const templates = {
      'add-library.cancel': `Cancel`,
'add-library.close-aria': `Close`,
'add-library.confirm': `Add`,
'add-library.folder-label': `Folders to add:`,
'add-library.name-label': `Library name`,
'add-library.title': `New Library`,
'add-library.ucs-toggle': `Auto-tag with UCS`,
'add-library.watch-toggle': `Include in real-time updates`,
'app-shell.left.empty': `Register a folder and its library appears here.`,
'app-shell.left.libraries': `Libraries`,
'app-shell.libadd.empty': `Please enter a library name`,
'app-shell.libmenu.add': `New Library...`,
'app-shell.libmenu.delete-folder-all-confirm': str`Delete folder "${0}" and all of its contents?`,
'app-shell.libmenu.delete-folder-all-keep-libraries': str`Delete folder "${0}" and all of its contents?
Libraries inside will not be deleted and will move up one level`,
'app-shell.libmenu.delete-folder-all-with-libraries': str`Delete folder "${0}" and all of its contents?
Libraries inside will also be deleted`,
'app-shell.libmenu.delete-folder-confirm': str`Delete folder "${0}"?
Items inside will move up one level`,
'app-shell.libmenu.delete-folder-empty-confirm': str`Delete folder "${0}"?`,
'app-shell.libmenu.delete-folders-all-confirm': str`Delete the ${0} selected folders and all of their contents?`,
'app-shell.libmenu.delete-folders-all-keep-libraries': str`Delete the ${0} selected folders and all of their contents?
Libraries inside the folders are kept and moved up to the parent level`,
'app-shell.libmenu.delete-folders-all-with-libraries': str`Delete the ${0} selected folders and all of their contents?
Libraries inside the folders are deleted too`,
'app-shell.libmenu.delete-folders-confirm': str`Delete the ${0} selected folders?
Items inside the folders will move up to the parent level`,
'app-shell.libmenu.delete-folders-empty-confirm': str`Delete the ${0} selected folders?`,
'app-shell.libmenu.library-dup': `A library with this name already exists`,
'app-shell.scan-cancelled': str`Scan cancelled: ${0}`,
'app-shell.scan-progress': str`Scanning: ${0}`,
'app-shell.startup.index-error': str`Couldn't confirm that the search index is ready: ${0}`,
'app-shell.startup.index-unavailable': str`Search index unavailable: ${0}`,
'app-shell.status.items': str`${0} items`,
'app-shell.status.selection': str`${0} selected`,
'app-shell.status.selection-total': `Total:`,
'app-shell.tagmenu.delete-tag-confirm': str`Delete tag "${0}"?`,
'app-shell.tagmenu.delete-tag-descendants-confirm': str`Delete tag "${0}" and all child tags below it?`,
'app-shell.tagmenu.delete-tag-reparent-confirm': str`Delete tag "${0}"?
Child tags and below will move up to the parent`,
'app-shell.tagmenu.delete-tags-confirm': str`Delete the ${0} selected tags?`,
'app-shell.tagmenu.delete-tags-descendants-confirm': `Delete the selected tags and all child tags below them?`,
'app-shell.tagmenu.delete-tags-reparent-confirm': str`Delete the ${0} selected tags?
Child tags and below will move up to the parent`,
'collection-tree.dialog.delete-folder-all-keep-locked': str`Delete folder "${0}" and all of its contents?
Locked collections inside will not be deleted and will move up one level`,
'collection-tree.dialog.delete-folder-all-with-collections': str`Delete folder "${0}" and all of its contents?
Collections inside will also be deleted`,
'collection-tree.dialog.delete-folders-all-keep-locked': str`Delete the ${0} selected folders and all of their contents?
Locked collections inside the folders are kept and moved up to the parent level`,
'collection-tree.dialog.delete-folders-all-with-collections': str`Delete the ${0} selected folders and all of their contents?
Collections inside the folders are deleted too`,
'collection-tree.dialog.delete-locked-second-confirm': `This collection is locked. Are you sure you want to delete it?`,
'delete-dialog.cancel': `Cancel`,
'delete-dialog.close-aria': `Close`,
'delete-dialog.confirm': `Delete`,
'delete-dialog.settings-label': `Delete settings:`,
'dialog.cancel': `Cancel`,
'dialog.ok': `OK`,
'field.bit-depth': `Bit depth`,
'field.bit-rate': `Bit rate`,
'field.channels': `Channels`,
'field.duration': `Length`,
'field.folder': `Folder`,
'field.format': `Format`,
'field.library': `Library`,
'field.loop': `Loop`,
'field.modified': `Modified`,
'field.name': `Name`,
'field.rating': `Rating`,
'field.sample-rate': `Sample rate`,
'field.size': `Size`,
'lib-locations.menu': `Check Library Locations...`,
'notifications.drop-not-a-folder': `Please drop a folder (files can't become a library)`,
'notifications.folder-contains-lib': str`"${0}" is a folder that contains an existing library. Delete that library first.`,
'notifications.folder-inside-lib': str`"${0}" is a folder inside an existing library`,
'notifications.library-list-error': str`Failed to load the library list: ${0}`,
'notifications.library-ready': str`Library "${0}" has been registered`,
'notifications.library-register-error': str`Failed to register "${0}": ${1}`,
'notifications.library-scan-error': str`Failed to scan "${0}": ${1}`,
'notifications.playback-error': str`Failed to play "${0}": ${1}`,
'notifications.portable-other-storage': `Only folders on the same storage as the app can be registered as libraries in the portable edition`,
'notifications.result-sort-error': str`Couldn't reorder: ${0}`,
'notifications.search-error': str`Search failed: ${0}`,
'notifications.watch-auto-disabled': str`Real-time updates for library "${0}" have been stopped`,
'notifications.watch-root-missing': str`Folder for library "${0}" not found - real-time updates stopped`,
'notifications.watch-start-root-missing': str`Real-time updates can't be started for library "${0}" because its folder doesn't exist`,
'notifications.watch-toggle-error': str`Couldn't change real-time updates for "${0}": ${1}`,
'result-list.col.waveform': `Waveform`,
'result-list.empty': `No matching sounds`,
'result-list.searching': `Searching…`,
'search-bar.clear-aria': `Clear all search conditions`,
'search-bar.clear-title': `Clear all search conditions`,
'search-bar.input-aria-label': `Search`,
'search-bar.placeholder': `Keyword search (press Enter)`,
'toast.close': `Close`,
'topbar.theme-toggle': `Switch theme`,
'transport.no-selection': `No sound selected`,
'transport.play': `Play`,
'transport.speed': `Speed`,
'transport.stop': `Stop`,
'transport.volume': `Volume`,
'transport.waveform-aria': `Waveform`,
'welcome.guide-message': `Click the "?" button at the top right to open the user guide. Use it to look up how things work.`,
'welcome.guide-ok': `Close`,
'welcome.guide-title': `About the User Guide`,
    };
  