// What each of the guide's screenshots shows: the window's state to set up
// (stored layout, replies of the fake back end) and what to photograph. A
// `run` returns a locator (an element shot), a clip, or nothing (the page).

// The box of the union of some elements, with a margin, for a page clip.
async function around(page, selectors, pad = 0) {
  const boxes = [];
  for (const s of selectors) {
    const b = await page.locator(s).first().boundingBox();
    if (b) boxes.push(b);
  }
  const m = typeof pad === 'number' ? { top: pad, right: pad, bottom: pad, left: pad } : { top: 0, right: 0, bottom: 0, left: 0, ...pad };
  const x = Math.max(0, Math.min(...boxes.map((b) => b.x)) - m.left);
  const y = Math.max(0, Math.min(...boxes.map((b) => b.y)) - m.top);
  const vp = page.viewportSize();
  const right = Math.min(vp.width, Math.max(...boxes.map((b) => b.x + b.width)) + m.right);
  const bottom = Math.min(vp.height, Math.max(...boxes.map((b) => b.y + b.height)) + m.bottom);
  return { clip: { x, y, width: right - x, height: bottom - y } };
}

async function search(page, query) {
  const input = page.locator('app-shell search-bar input');
  await input.fill(query);
  await input.press('Enter');
  await page.waitForFunction(() => window.__fake.callsOf('search_files').length > 0, null, { timeout: 5000 });
  await page.waitForTimeout(300);
}

// The n-th visible row of the result list, clicked: selected and loaded into the transport.
async function pickRow(page, n = 0) {
  const row = page.locator('app-shell result-list .row').nth(n);
  await row.click();
  await page.waitForTimeout(250);
  return row;
}

// A similar search from the night street ambience, in ranked order.
async function findSimilar(page) {
  await evalShell(page, (s) => (s.sort = { key: '__number', direction: 'asc' }));
  await page.evaluate(() => document.querySelector('app-shell').dispatchEvent(new CustomEvent('find-similar-requested', { detail: { libraryId: 2, fileId: 117, fileName: 'AMBCity_Night Street Rain Light_CA.wav' } })));
  await page.waitForFunction(() => window.__fake.callsOf('search_similar').length > 0, null, { timeout: 5000 });
}

const dialog = (page, host) => page.locator(`${host} [role="dialog"]`).first();
const evalShell = (page, fn, arg) => page.evaluate(`(${fn.toString()})(document.querySelector('app-shell'), ${JSON.stringify(arg ?? null)})`);
async function settingsTab(page, tab) {
  await evalShell(page, (s, t) => s.settingsHost.openSettings(null, t), tab);
  const d = dialog(page, 'settings-dialog');
  await d.waitFor({ timeout: 5000 });
  await page.waitForTimeout(300);
  return d;
}

// The library section of the left pane, from its header to the end of its tree.
async function libraryColumn(page) {
  const pane = await page.locator('app-shell left-pane').boundingBox();
  const tree = await page.locator('app-shell library-tree').boundingBox();
  return { clip: { x: pane.x, y: pane.y, width: pane.width, height: tree.y + tree.height - pane.y } };
}

// A right click on a node of the library tree, its menu left open.
async function libraryMenu(page, label) {
  await page.locator('app-shell library-tree').getByText(label, { exact: true }).first().click({ button: 'right' });
  await page.locator('ov-context-menu .menu').first().waitFor({ timeout: 5000 });
  await page.waitForTimeout(200);
}
const menuBox = ['ov-context-menu .menu'];

async function openSystemList(page, key) {
  await page.locator(`app-shell collection-section .row[data-key="${key}"]`).first().click();
  await page.waitForTimeout(500);
}

async function openCollection(page, label) {
  await page.locator('app-shell collection-section').getByText(label, { exact: true }).first().click();
  await page.waitForTimeout(500);
}

// A module of the window, imported the way the shell imported it (one instance).
const withModule = (page, path, fn, arg) =>
  page.evaluate(`import(${JSON.stringify(path)}).then((m) => (${fn.toString()})(m, ${JSON.stringify(arg ?? null)}))`);

// The sounds nearest to the night street ambience, itself first.
const SIMILAR = (f) => f.reply('search_similar', () => {
  const picked = [17, 18, 19, 15, 14, 16, 13, 20];
  return { files: picked.map((i) => f.__rows[i]), similarScores: [1, 0.912, 0.874, 0.851, 0.807, 0.779, 0.742, 0.705],
    similarFacets: { libraryMembers: {}, dirMembers: {}, tagMembers: {} }, indexGeneration: 3 };
});

// Settings as a user has them after setting the program up.
const SETTINGS_SYSTEM = (f) => f.reply('get_startup_root_check', { enabled: true, locked: false }).reply('get_watch_reconcile_minutes', 30)
  .reply('get_clip_export_dir', { effective: '/home/mika/Music/Orvane Clips' }).reply('get_log_dir', '/home/mika/.local/share/orvane/logs');
const SETTINGS_AI = (f) => f.reply('get_ai_integration_state', { enabled: true, opIndexEnabled: true, collectionOpsEnabled: false, connected: true })
  .reply('claude_desktop_status', { detected: true, alreadyConfigured: true }).reply('codex_status', { detected: false, alreadyConfigured: false });
const DAW = (f) => f.reply('daw_status', { hosts: [{ id: 'reaper', name: 'REAPER', state: 'upToDate', bundled: true }, { id: 'ardour', name: 'Ardour', state: 'notInstalled', bundled: true }], sendTarget: 'reaper', bundled: true })
  .reply('daw_load_prefs', { sendTarget: 'reaper', stripSilence: { thresholdDb: -42, layout: 'interval', segmentsIntervalS: 1.5 } }).reply('daw_save_prefs', null);

export const SHOTS = [
  { name: 'overview', height: 700, layout: { detailOn: true, rightW: 240, tagsH: 130, collsH: 150 }, run: async (page) => {
    await search(page, 'door');
    await pickRow(page, 0);
  } },
  { name: 'quickstart-register', setup: (f) => f.reply('list_libraries', []).reply('get_organizing_tree', []).reply('search_files', { files: [], indexGeneration: 1 })
    .reply('get_tag_tree', []).reply('get_collection_tree', { folders: [], collections: [] }).reply('collection_tree_counts', { smart: [], folders: [], collections: [] }),
    run: async (page) => {
      await page.evaluate(() => void document.querySelector('app-shell').addLibraryFolders(['/home/mika/SFX/Foley Essentials']));
      await dialog(page, 'add-library-dialog').waitFor();
    } },
  { name: 'library-register', setup: (f) => f.reply('pick_folder', null), scale: 1, width: 900, height: 560, run: async (page) => {
    await page.evaluate(() => void document.querySelector('app-shell').addLibraryFolders(['/mnt/nas/sfx/Vehicles Pro', '/mnt/nas/sfx/Creature Voices']));
    return dialog(page, 'add-library-dialog');
  } },
  { name: 'quickstart-search', run: async (page) => {
    await search(page, 'rain');
    return around(page, ['app-shell header', 'app-shell result-list']);
  } },
  { name: 'quickstart-play', layout: { playedDimEnabled: false }, run: async (page) => {
    await search(page, 'rain');
    await pickRow(page, 1);
    await page.keyboard.press('Space');
    await page.waitForTimeout(600);
    return around(page, ['app-shell .center', 'app-shell app-transport']);
  } },
  { name: 'quickstart-check', layout: { openCheckListOnCheck: false }, run: async (page) => {
    await search(page, 'door');
    await pickRow(page, 1);
    await page.keyboard.press('c');
    await pickRow(page, 3);
    await page.keyboard.press('c');
    await pickRow(page, 4);
    return around(page, ['app-shell .center']);
  } },
  { name: 'search', run: async (page) => {
    await search(page, 'metal');
    await pickRow(page, 1);
    return around(page, ['app-shell header', 'app-shell result-list']);
  } },
  { name: 'search-config', scale: 1, run: async (page) => {
    await search(page, 'metal');
    await page.locator('app-shell button.tb.config').click();
    await page.waitForTimeout(300);
    return page.locator('app-shell ov-search-config-popup [role="dialog"]').first();
  } },
  { name: 'format-filter', scale: 1, width: 900, height: 600,
    layout: { formatOn: true, formatFilterDisabled: { format: ['MP3', 'OGG', 'M4A', 'AAC'], sr: ['8000', '11025', '16000', '22050'] } }, run: async (page) => {
    await search(page, '*');
    return around(page, ['app-shell format-filter-bar', 'app-shell result-list']);
  } },
  { name: 'result-bar-actions', scale: 1, width: 900, height: 470, run: async (page) => {
    await search(page, 'whoosh');
    await pickRow(page, 0);
    return around(page, ['app-shell result-tab-bar', 'app-shell .results-bar', 'app-shell result-list']);
  } },
  { name: 'tree-filter', layout: { libraryTreeFilterOn: true, libraryTreeFilterText: 'door OR night OR impacts', tagsH: 60, collsH: 60, leftW: 300 }, height: 760, scale: 1, run: async (page) => {
    await page.waitForTimeout(300);
    return libraryColumn(page);
  } },
  { name: 'library-tree', height: 760, scale: 1, layout: { tagsH: 120, collsH: 150, treeExpanded: { libs: [1, 2], folders: ['of:1'] } }, run: async (page) => {
    await page.locator('app-shell library-tree').getByText('Doors', { exact: true }).first().click();
    await page.waitForTimeout(300);
    return around(page, ['app-shell left-pane', 'app-shell .results-bar']);
  } },
  { name: 'library-rescan', height: 760, scale: 1, layout: { tagsH: 100, collsH: 100 }, run: async (page) => {
    await libraryMenu(page, 'City Ambience');
    return around(page, ['app-shell left-pane', ...menuBox], 4);
  } },
  { name: 'library-locate', scale: 1, setup: (f) => f.reply('load_library_locations_prefs', null).reply('save_library_locations_prefs', null)
    .reply('verify_library_locations', { verdicts: [{ libraryId: 1, state: 'ok', missing: [] }, { libraryId: 2, state: 'files-missing', missing: ['Night/AMBCity_Alley Night Hum_CA.wav'] }, { libraryId: 3, state: 'root-missing', missing: [] }], cancelled: false }),
  run: async (page) => {
    await withModule(page, '/src/dialogs/library-locations-dialog.ts', (m) => void m.openLibraryLocations({ changed: () => {} }));
    await page.locator('library-locations-dialog .tr[data-id="3"]').waitFor({ timeout: 5000 });
    await page.locator('library-locations-dialog .refreshing').waitFor({ state: 'detached', timeout: 5000 });
    return dialog(page, 'library-locations-dialog');
  } },
  // The portable edition on a drive mounted at a new place: two libraries found again, one still elsewhere.
  { name: 'library-locate-portable', scale: 1, setup: (f) => f.reply('get_portable_info', { isPortable: true, dataDir: '/media/mika/SFXDRIVE/Orvane' })
    .reply('load_library_locations_prefs', null).reply('save_library_locations_prefs', null)
    .reply('list_libraries', [
      { id: 1, name: 'Foley Essentials', rootPath: '/media/mika/SFXDRIVE/Foley Essentials', displayPath: '/media/mika/SFXDRIVE/Foley Essentials', fileCount: 14 },
      { id: 2, name: 'City Ambience', rootPath: '/media/mika/SFXDRIVE/City Ambience', displayPath: '/media/mika/SFXDRIVE/City Ambience', fileCount: 9 },
      { id: 3, name: 'Impacts & Whooshes', rootPath: '/mnt/nas/sfx/Impacts & Whooshes', displayPath: '/mnt/nas/sfx/Impacts & Whooshes', fileCount: 9, rootMissing: true },
    ])
    .reply('run_portable_matching', { warnings: [{ libraryId: 2, missing: ['Night/AMBCity_Alley Night Hum_CA.wav'] }] }),
  run: async (page) => {
    await withModule(page, '/src/dialogs/library-locations-dialog.ts', (m) => void m.openLibraryLocations({ changed: () => {} }));
    await page.locator('library-locations-dialog .tr[data-id="3"]').waitFor({ timeout: 5000 });
    await page.locator('library-locations-dialog .refreshing').waitFor({ state: 'detached', timeout: 5000 });
    return dialog(page, 'library-locations-dialog');
  } },
  { name: 'library-set-dialog', scale: 1, setup: (f) => f.reply('load_library_set_prefs', null).reply('save_library_set_prefs', null).reply('apply_library_sets', null)
    .reply('list_library_sets', { sets: [{ uuid: 'u1', name: 'Film Project', libraryIds: [1, 3] }, { uuid: 'u2', name: 'Game Audio', libraryIds: [2, 3] }], activeUuid: 'u1' }),
  run: async (page) => {
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-set-dialog').openDialog());
    await page.waitForTimeout(300);
    return dialog(page, 'library-set-dialog');
  } },
  { name: 'library-io', scale: 1, setup: (f) => f.reply('load_library_io_prefs', JSON.stringify({ lastExportDir: '/home/mika/Exports' })).reply('save_library_io_prefs', null)
    .reply('reset_library_io_cancel', null).reply('load_ucs_autotag_prefs', null).reply('resolve_export_dest', (a) => `${a.destDir}/library-${a.libraryId}.ovlib`),
  run: async (page) => {
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-io-dialog').openExport(1));
    await page.waitForTimeout(400);
    return dialog(page, 'library-io-dialog');
  } },
  { name: 'detail-panel', height: 1000, scale: 1, layout: { detailOn: true, rightW: 300 }, run: async (page) => {
    await search(page, 'boots');
    await pickRow(page, 0);
    await page.locator('app-shell detail-panel section[data-section="loop"] .head').click();
    return page.locator('app-shell detail-panel');
  } },
  { name: 'transport', scale: 1, width: 900, run: async (page) => {
    await search(page, 'rain');
    await pickRow(page, 1);
    return page.locator('app-shell app-transport');
  } },
  { name: 'transport-range', scale: 1, width: 900, run: async (page) => {
    await search(page, 'boots');
    await pickRow(page, 0);
    const wave = await page.locator('app-shell app-transport .wave-row').first().boundingBox();
    await page.mouse.move(wave.x + wave.width * 0.3, wave.y + wave.height / 2);
    await page.mouse.down();
    await page.mouse.move(wave.x + wave.width * 0.55, wave.y + wave.height / 2, { steps: 6 });
    await page.mouse.up();
    await page.waitForTimeout(300);
    return page.locator('app-shell app-transport');
  } },
  { name: 'transport-zoom', scale: 1, width: 900, run: async (page) => {
    await search(page, 'boots');
    await pickRow(page, 0);
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').shadowRoot.querySelector('.zoom-slider')
      .dispatchEvent(new CustomEvent('value-changed', { detail: { value: 450 }, bubbles: true, composed: true })));
    await page.waitForTimeout(400);
    return around(page, ['app-shell app-transport'], { top: 14 });
  } },
  { name: 'check', run: async (page) => {
    await openSystemList(page, 'sys-check');
    return around(page, ['app-shell left-pane', 'app-shell .center']);
  } },
  { name: 'scratch-list', setup: (f) => f.reply('scratch_count', 3).reply('scratch_list', () => f.__scratch),
    run: async (page) => {
      await openSystemList(page, 'sys-scratch');
      return around(page, ['app-shell left-pane', 'app-shell .center']);
    } },
  { name: 'similar-search', setup: SIMILAR, layout: { similarScoreOn: true }, run: async (page) => {
    await search(page, 'night');
    await findSimilar(page);
    await page.waitForTimeout(400);
    await pickRow(page, 0);
    return around(page, ['app-shell header', 'app-shell .center']);
  } },
  { name: 'similar-segments', scale: 1, width: 900, setup: [SIMILAR, (f) => {
    f.reply('similar_segments_prefetch', null)
      .reply('similar_segments_select', { status: 'ok', segments: [{ startFrame: 960000, endFrame: 1440000 }, { startFrame: 2400000, endFrame: 2880000 }, { startFrame: 4100000, endFrame: 4500000 }] });
  }], run: async (page) => {
    await search(page, 'night');
    await findSimilar(page);
    await page.waitForTimeout(400);
    await page.locator('app-shell result-list .row').nth(1).click();
    await page.waitForTimeout(300);
    // Segments step from the seed of a similar-search tab; the list shows that search.
    await evalShell(page, (s) => {
      s.playback.host.activeSeed = () => ({ libraryId: 2, fileId: 117, fileName: 'AMBCity_Night Street Rain Light_CA.wav' });
      s.playback.stepSegments(1);
    });
    await page.waitForFunction(() => window.__fake.callsOf('similar_segments_select').length > 0, null, { timeout: 5000 });
    await page.waitForTimeout(600);
    return around(page, ['app-shell app-transport'], { top: 14 });
  } },
  { name: 'tags', height: 760, layout: { tagsH: 250, detailOn: true, rightW: 260 }, run: async (page) => {
    await page.locator('app-shell tag-section').getByText(page.__words.tags[4], { exact: true }).first().click();
    await page.waitForTimeout(500);
    await pickRow(page, 0);
    await page.locator('app-shell detail-panel section[data-section="basic"] .head').click();
    await page.locator('app-shell detail-panel section[data-section="loop"] .head').click();
  } },
  { name: 'collections', height: 800, layout: { collsH: 300, tagsH: 120 }, run: async (page) => {
    await page.locator('app-shell collection-tree button.chev:not(.hidden)').first().click();
    await openCollection(page, page.__words.cols[0]);
    return around(page, ['app-shell left-pane', 'app-shell .center']);
  } },
  { name: 'smart-collection-editor', scale: 1, height: 760, setup: (f) => f.reply('load_smart_templates', null).reply('smart_query_preview', { count: 17, broken: false }), run: async (page) => {
    await withModule(page, '/src/smart/ov-smart-editor-dialog.ts', (m, name) => void m.openSmartEditor({ mode: 'create', initialName: name, existingNamesLower: [],
      initial: { query: 'door', libraryIds: [1], scopeDirIds: [], scopeFolderIds: [], tagIds: [], tagMode: 'OR', matchMode: 'all',
        conditions: [{ field: 'rating', operator: 'gte', value: { type: 'number', value: 4 } }, { field: 'duration', operator: 'lt', value: { type: 'number', value: 5000 } }] } }), page.__words.smart);
    await page.waitForTimeout(900);
    return dialog(page, 'ov-smart-editor-dialog');
  } },
  { name: 'collection-io', scale: 1, setup: (f) => f.reply('load_collection_io_prefs', JSON.stringify({ lastExportDir: '/home/mika/Exports' })).reply('save_collection_io_prefs', null)
    .reply('reset_collection_io_cancel', null).reply('resolve_col_export_dest', (a) => `${a.destDir}/${a.baseName}.ovcol`),
  run: async (page) => {
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog').openExport());
    await page.waitForTimeout(400);
    return dialog(page, 'collection-io-dialog');
  } },
  { name: 'daw-strip-dialog', scale: 1, setup: DAW, run: async (page) => {
    await withModule(page, '/src/dialogs/daw-send-whole-dialog.ts', (m) => void m.sendWholeToDaw([{ libraryId: 1, fileId: 106 }, { libraryId: 1, fileId: 107 }], 100, 'REAPER'));
    await page.waitForTimeout(500);
    return dialog(page, 'daw-send-whole-dialog');
  } },
  { name: 'ucs-autotag', scale: 1, setup: (f) => f.reply('ucs_autotag_targets', [{ libraryId: 1, name: 'Foley Essentials', targetCount: 14, totalCount: 14 }, { libraryId: 2, name: 'City Ambience', targetCount: 9, totalCount: 9 }, { libraryId: 3, name: 'Impacts & Whooshes', targetCount: 0, totalCount: 9 }])
    .reply('load_ucs_autotag_prefs', null).reply('save_ucs_autotag_prefs', null).reply('reset_ucs_autotag_cancel', null),
  run: async (page) => {
    await evalShell(page, (s) => s.settingsHost.openUcsAutotag());
    await page.waitForTimeout(400);
    return dialog(page, 'ucs-autotag-dialog');
  } },
  { name: 'settings', run: async (page) => {
    await search(page, 'door');
    await page.locator('app-shell button.tb.settings').click();
    await dialog(page, 'settings-dialog').waitFor();
  } },
  { name: 'settings-appearance', scale: 1, run: (page) => settingsTab(page, 'appearance') },
  { name: 'settings-controls', scale: 1, run: (page) => settingsTab(page, 'controls') },
  { name: 'settings-system', scale: 1, setup: SETTINGS_SYSTEM, run: (page) => settingsTab(page, 'system') },
  { name: 'settings-system-portable', only: ['ja'], scale: 1, setup: (f) => f.reply('get_portable_info', { isPortable: true, dataDir: '/media/mika/SFXDRIVE/Orvane' })
    .reply('get_startup_root_check', { enabled: true, locked: true }).reply('get_watch_reconcile_minutes', 30)
    .reply('get_clip_export_dir', { effective: '/media/mika/SFXDRIVE/Orvane/Clips' }).reply('get_log_dir', '/media/mika/SFXDRIVE/Orvane/logs'),
    run: (page) => settingsTab(page, 'system') },
  { name: 'settings-daw', scale: 1, setup: DAW, run: (page) => settingsTab(page, 'daw') },
  { name: 'settings-ai', scale: 1, setup: SETTINGS_AI, run: async (page) => {
    await evalShell(page, (s) => Object.assign(s.settingsHost, { aiIntegrationEnabled: true }));
    return settingsTab(page, 'ai');
  } },
  { name: 'ai-op-index', scale: 1, setup: SETTINGS_AI, run: async (page) => {
    await evalShell(page, (s) => Object.assign(s.settingsHost, { aiIntegrationEnabled: true, opIndexEnabled: true }));
    // The dialog from its tabs down to the operation index switch.
    const box = await (await settingsTab(page, 'ai')).boundingBox();
    const toggle = await page.locator('settings-dialog .op-index').first().boundingBox();
    return { clip: { x: box.x, y: box.y, width: box.width, height: toggle.y + toggle.height + 14 - box.y } };
  } },
  { name: 'settings-about', scale: 1, setup: (f) => f.reply('get_splash_character', 'a'), run: (page) => settingsTab(page, 'about') },
  { name: 'shortcuts-mouse', scale: 1, run: async (page) => {
    await evalShell(page, (s) => s.openShortcutSettings());
    await page.locator('shortcut-settings-dialog button.tab').nth(1).click();
    await page.waitForTimeout(300);
    return dialog(page, 'shortcut-settings-dialog');
  } },
  { name: 'select-playing', only: ['ja'], run: async (page) => {
    await search(page, '*');
    await pickRow(page, 6);
    await page.keyboard.press('Space');
    // Moved away from the playing row; the transport's button brings the selection back to it.
    await page.locator('app-shell result-list .row').nth(1).click();
    await page.locator('app-shell app-transport button.locate').click();
    await page.waitForTimeout(300);
    return around(page, ['app-shell .center', 'app-shell app-transport']);
  } },
];
