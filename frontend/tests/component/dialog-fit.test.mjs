// Every dialog's own texts fit where they are drawn, in each language the
// window offers and at the smallest and largest text sizes: no button, label
// or heading is cut off or spills out of its dialog.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, shot, WAIT_MS } from './browser-support.mjs';

const LIBS = [
  { id: 1, name: 'Foley', rootPath: '/media/sfx/Foley', displayPath: '/media/sfx/Foley', fileCount: 1200 },
  { id: 2, name: 'Ambience', rootPath: '/media/sfx/Ambience', displayPath: '/media/sfx/Ambience', fileCount: 40 },
];

// Each dialog: how to open it in the page, and the element that is its box.
const DIALOGS = {
  'settings-appearance': { tag: 'settings-dialog', open: "await window.__openSettings('appearance')" },
  'settings-controls': { tag: 'settings-dialog', open: "await window.__openSettings('controls')" },
  'settings-system': { tag: 'settings-dialog', open: "await window.__openSettings('system')" },
  'settings-daw': { tag: 'settings-dialog', open: "await window.__openSettings('daw')" },
  'settings-ai': { tag: 'settings-dialog', open: "await window.__openSettings('ai')" },
  'settings-about': { tag: 'settings-dialog', open: "await window.__openSettings('about')" },
  shortcuts: { tag: 'shortcut-settings-dialog', open: `await import('/src/dialogs/shortcut-settings-dialog.ts');
    document.body.append(document.createElement('shortcut-settings-dialog'));` },
  'shortcuts-mouse': { tag: 'shortcut-settings-dialog', open: `await import('/src/dialogs/shortcut-settings-dialog.ts');
    const d = document.createElement('shortcut-settings-dialog'); document.body.append(d); await d.updateComplete;
    d.shadowRoot.querySelectorAll('.tab')[1].click(); await d.updateComplete;` },
  'ucs-autotag': { tag: 'ucs-autotag-dialog', open: `await window.__load('ucs');
    const d = document.createElement('ucs-autotag-dialog'); document.body.append(d); await d.openDialog();` },
  'library-sets': { tag: 'library-set-dialog', open: `await import('/src/dialogs/library-set-dialog.ts');
    const d = document.createElement('library-set-dialog'); document.body.append(d); await d.openDialog();` },
  'library-export': { tag: 'library-io-dialog', open: `await window.__load('libraryIo');
    const d = document.createElement('library-io-dialog'); document.body.append(d); await d.openExport(null);` },
  'library-import': { tag: 'library-io-dialog', open: `await window.__load('libraryIo');
    const d = document.createElement('library-io-dialog'); document.body.append(d); void d.openImport();` },
  'collection-export': { tag: 'collection-io-dialog', open: `await window.__load('collectionIo');
    const d = document.createElement('collection-io-dialog'); document.body.append(d); await d.openExport();` },
  'library-locations': { tag: 'library-locations-dialog', open: `await import('/src/dialogs/library-locations-dialog.ts');
    const d = document.createElement('library-locations-dialog'); document.body.append(d); await d.openFromMenu();` },
  'add-library': { tag: 'add-library-dialog', open: `const m = await import('/src/shell/dialog-openers.ts');
    void m.showAddLibraryDialog({ folderPath: '/media/sfx/効果音 Foley', initialName: 'Foley', ucsAutotag: true });` },
  'split-at-silence': { tag: 'daw-send-whole-dialog', open: `await window.__load('daw');
    const d = document.createElement('daw-send-whole-dialog'); Object.assign(d, { count: 12, hostName: 'REAPER' });
    document.body.append(d); d.open = true;` },
  input: { tag: 'ov-input-dialog', open: `const m = await import('/src/dialogs/ov-input-dialog.ts');
    void m.inputDialog({ title: 'コレクション名', label: '名前' });` },
  confirm: { tag: 'ov-confirm-dialog', open: `const m = await import('/src/dialogs/ov-confirm-dialog.ts');
    void m.confirmDialog({ message: 'ok?', danger: true, confirmText: '削除' });` },
};

async function openIn(page, name, locale, textScale) {
  await page.evaluate(async ([libs, locale, scale]) => {
    const f = window.__fake;
    f.reply('list_libraries', libs).reply('list_library_sets', { sets: [] }).reply('load_library_set_prefs', null)
      .reply('save_library_set_prefs', null).reply('get_portable_info', { isPortable: false }).reply('get_splash_character', '')
      .reply('get_watch_reconcile_minutes', 15).reply('get_startup_root_check', { enabled: true, locked: false })
      .reply('get_clip_export_dir', { effective: '/home/me/Documents/Orvane Clips' })
      .reply('codex_status', { detected: true, alreadyConfigured: true }).reply('claude_desktop_status', { detected: false, alreadyConfigured: false })
      .reply('ucs_autotag_targets', libs.map((l) => ({ libraryId: l.id, name: l.name, targetCount: 10, totalCount: l.fileCount })))
      .reply('load_ucs_autotag_prefs', null).reply('save_ucs_autotag_prefs', null)
      .reply('get_organizing_tree', { folders: [], libraries: libs.map((l) => ({ libraryId: l.id, folderId: null })) })
      .reply('load_library_io_prefs', null).reply('save_library_io_prefs', null).reply('pick_ovlib_files', [])
      .reply('get_collection_tree', { folders: [], collections: [{ id: 1, name: 'Hits', parentId: null, itemCount: 3 }] })
      .reply('list_scan_busy_libraries', []).reply('load_library_locations_prefs', null).reply('save_library_locations_prefs', null)
      .reply('verify_library_locations', { verdicts: libs.map((l) => ({ libraryId: l.id, state: 'ok' })), cancelled: false })
      .reply('load_layout', null).reply('save_layout', null).reply('daw_load_prefs', {}).reply('daw_save_prefs', null)
      .reply('daw_status', { sendTarget: 'none', bundled: true, hosts: [
        { id: 'reaper', name: 'REAPER', guideKey: 'reaper', state: 'upToDate', configDir: '/home/me/.config/REAPER', bundled: true }] });
    const { switchLocale } = await import('/src/i18n/localization.ts');
    await switchLocale(locale, false);
    document.documentElement.style.setProperty('--text-scale', String(scale / 100));
    window.__openSettings = async (tab) => {
      await window.__load('settings');
      const d = document.createElement('settings-dialog');
      document.body.append(d);
      d.anchorRect = { top: 4, bottom: 36, left: 1100, right: 1130 };
      d.requestedTab = tab;
      d.open = true;
    };
  }, [LIBS, locale, textScale]);
  await page.evaluate(`(async () => { ${DIALOGS[name].open} })()`);
  await page.locator(`${DIALOGS[name].tag} .dialog`).first().waitFor({ timeout: WAIT_MS });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Elements holding text of their own whose text is cut, and any that stick
// out of the dialog's box sideways (below it, the dialog's body scrolls), text
// that shows the markup's indentation, and empty fields whose hint is cut.
function misfits(tag) {
  const host = document.querySelector(tag);
  const box = host.shadowRoot.querySelector('.dialog').getBoundingClientRect();
  const out = [];
  if (box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight) out.push('the dialog leaves the window');
  const label = (el) => `${el.localName}.${[...el.classList].join('.')} "${el.textContent.trim().slice(0, 40)}"`;
  // A table whose columns the user sizes may scroll sideways in its own box.
  const scrolledSideways = (el) => {
    const table = el.closest('table');
    for (let p = table?.parentElement; p; p = p.parentElement) if (['auto', 'scroll'].includes(getComputedStyle(p).overflowX)) return true;
    return false;
  };
  const walk = (root) => {
    for (const el of root.querySelectorAll('*')) {
      if (el.shadowRoot) walk(el.shadowRoot);
      const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
      if (!own || el.getClientRects().length === 0) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden') continue;
      // Where line breaks are kept, the markup's own indentation must not show.
      if (/^pre|break-spaces/.test(style.whiteSpace) && [...el.childNodes].some((n) => n.nodeType === 3 && /\n[ \t]{2,}/.test(n.textContent))) {
        out.push(`stray indentation: ${label(el)}`);
      }
      const ellipsis = style.textOverflow === 'ellipsis';
      if (!ellipsis && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1) out.push(`cut across: ${label(el)} ${el.scrollWidth}>${el.clientWidth}`);
      if (el.clientHeight > 0 && el.scrollHeight > el.clientHeight + 2 && style.overflowY !== 'auto' && style.overflowY !== 'scroll') {
        out.push(`cut down: ${label(el)} ${el.scrollHeight}>${el.clientHeight}`);
      }
      if ((r.left < box.left - 1 || r.right > box.right + 1) && !scrolledSideways(el)) out.push(`outside: ${label(el)}`);
    }
  };
  walk(host.shadowRoot);
  // A field's own hint is our text too: it must not be cut short either.
  const ruler = document.createElement('canvas').getContext('2d');
  const fields = (root) => [...root.querySelectorAll('input[placeholder]'), ...[...root.querySelectorAll('*')].filter((e) => e.shadowRoot).flatMap((e) => fields(e.shadowRoot))];
  for (const input of fields(host.shadowRoot)) {
    if (!input.placeholder || input.value || input.getClientRects().length === 0) continue;
    const style = getComputedStyle(input);
    ruler.font = style.font;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    if (ruler.measureText(input.placeholder).width > room + 1) out.push(`hint cut: input.${[...input.classList].join('.')} "${input.placeholder}"`);
  }
  return out;
}

describe('dialog texts fit', () => {
  for (const name of Object.keys(DIALOGS)) {
    test(`${name} in every language at the smallest and largest text size`, async () => {
      const found = [];
      const page = await harnessPage({ width: 1200, height: 800, harness: 'dialogs-harness.html' });
      for (const locale of ['ja', 'en', 'zh-Hans']) {
        for (const textScale of [80, 150]) {
          await openIn(page, name, locale, textScale);
          for (const m of await page.evaluate(misfits, DIALOGS[name].tag)) found.push(`${locale} ${textScale}%: ${m}`);
          if (textScale === 150) await shot(page, `fit-${name}-${locale}`);
          await page.evaluate((tag) => document.querySelectorAll(tag).forEach((d) => d.remove()), DIALOGS[name].tag);
        }
      }
      assert.deepEqual(page.errors, []);
      await page.close();
      assert.deepEqual(found, []);
    });
  }
});
