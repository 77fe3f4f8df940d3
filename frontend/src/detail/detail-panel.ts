// The right-hand pane: the selected sound's technical data, loop points and
// metadata (or what a multiple selection shares), its rating and its tags.
// Every text from the files is bound as text.
import { css, html, LitElement, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { getFileDetail, getFilesMetadataBatch, setFileRatings } from '../bridge/file-commands';
import { setFileTag } from '../bridge/tag-commands';
import type { FileRow } from '../bridge/commands';
import { FEATURES } from '../core/features';
import { formatBitDepth, formatCount, formatDurationTenths, formatEpochMinutes, formatSizeAuto, formatTypeLabel } from '../core/format';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { toDisplayPath } from '../scope/display-path';
import '../controls/ov-chip';
import '../menus/ov-context-menu';
import type { OvContextMenu } from '../menus/ov-context-menu';
import { TagAssignMenu } from './tag-assign-menu';
import { channelsText, folderText, wrapPieces } from './detail-values';
import { libraryFailureText } from '../core/library-failure';

export const SCRATCH_LIBRARY_ID = 0;
const CACHE_SIZE = 8;
const MULTI_TAG_LIMIT = 200;
const MULTI_TAG_DELAY_MS = 150;

export interface DetailRow extends FileRow {
  loopStartSample?: number | null;
  loopEndSample?: number | null;
}

interface Detail {
  metadata: Array<{ key: string; value: string }>;
  // How the file is damaged, when only part of it plays (null when whole).
  damage?: { kind: string } | null;
}

// A damaged sound's condition in the window's words, by the kind the program gives.
function damageText(kind: string): string {
  switch (kind) {
    case 'breaksOff': return msg('壊れています: 音声がファイルの途中で途切れていて、その前の部分だけが再生されます', { id: 'detail-panel.damaged' });
    case 'firstFramesLost': return msg('壊れています: 音声の最初の部分を読み取れないため、その後の部分だけが再生されます', { id: 'detail-panel.damaged-first-frames' });
    default: return msg('壊れています: 一部だけが再生されます', { id: 'detail-panel.damaged-other' });
  }
}

interface CacheEntry {
  detail: Detail | null;
  tags: Array<{ id: number; name: string }>;
}

const keyOf = (r: FileRow) => `${r.libraryId}:${r.id}`;
const targetOf = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id, ordinal: r.ordinal ?? 0 });

const PRODUCTION_KEYS: ReadonlyArray<[string, () => string]> = [
  ['title', () => msg('タイトル', { id: 'field.title' })], ['artist', () => msg('制作者', { id: 'field.artist' })],
  ['album', () => msg('アルバム', { id: 'field.album' })], ['genre', () => msg('ジャンル', { id: 'field.genre' })],
  ['description', () => msg('説明', { id: 'field.description' })], ['ucs', () => msg('UCS', { id: 'field.ucs' })],
  ['copyright', () => msg('著作権', { id: 'field.copyright' })], ['software', () => msg('ソフトウェア', { id: 'field.software' })],
  ['creationDate', () => msg('作成日', { id: 'field.creation-date' })], ['encodedBy', () => msg('エンコーダ', { id: 'field.encoded-by' })],
];
const RECORDING_KEYS: ReadonlyArray<[string, () => string]> = [
  ['microphone', () => msg('マイク', { id: 'field.microphone' })], ['recordist', () => msg('録音者', { id: 'field.recordist' })],
  ['designer', () => msg('サウンドデザイナー', { id: 'field.designer' })], ['micPerspective', () => msg('マイク位置', { id: 'field.mic-perspective' })],
  ['location', () => msg('録音場所', { id: 'field.location' })], ['manufacturer', () => msg('メーカー', { id: 'field.manufacturer' })],
  ['recMedium', () => msg('録音媒体', { id: 'field.rec-medium' })], ['recType', () => msg('録音方式', { id: 'field.rec-type' })],
];

function basicValues(r: DetailRow): Array<[string, string]> {
  return [
    [msg('名前', { id: 'field.name' }), r.fileName],
    [msg('フォルダ', { id: 'field.folder' }), folderText(toDisplayPath(r.absolutePath ?? ''))],
    [msg('形式', { id: 'field.format' }), formatTypeLabel(r.formatType)],
    [msg('長さ', { id: 'field.duration' }), r.durationMs ? formatDurationTenths(r.durationMs) : ''],
    [msg('チャンネル', { id: 'field.channels' }), channelsText(r.channels)],
    [msg('ビット深度', { id: 'field.bit-depth' }), formatBitDepth(r.bitDepth, r.isFloat)],
    [msg('ビットレート', { id: 'field.bit-rate' }), r.bitRate ? `${r.bitRate} kbps` : ''],
    [msg('サンプルレート', { id: 'field.sample-rate' }), r.sampleRate ? `${r.sampleRate} Hz` : ''],
    [msg('サイズ', { id: 'field.size' }), formatSizeAuto(r.sizeBytes)],
    [msg('更新日時', { id: 'field.modified' }), r.modifiedAt ? formatEpochMinutes(r.modifiedAt) : ''],
    [msg('ライブラリ', { id: 'field.library' }), r.libraryName],
  ];
}

function sampleText(samples: number, rate: number | null | undefined): string {
  const grouped = formatCount(samples);
  // Whole milliseconds from the sample count itself, as every length is
  // given: samples / rate would read 32.3 s of 44.1 kHz as 32.29999….
  return rate && rate > 0 ? `${grouped} (${formatDurationTenths(Math.floor((samples * 1000) / rate))})` : grouped;
}

export class DetailPanel extends LitElement {
  static override properties = {
    items: { attribute: false },
    indexGeneration: { attribute: false },
    tagFullPath: { type: Boolean },
    tagPathMap: { attribute: false },
    tagColorMap: { attribute: false },
    detail: { state: true },
    detailTags: { state: true },
    multiCommon: { state: true },
    multiUniform: { state: true },
    hoveredRating: { state: true },
    collapsed: { state: true },
  };
  declare items: DetailRow[];
  declare indexGeneration: number | null;
  declare tagFullPath: boolean;
  declare tagPathMap: Map<number, string>;
  declare tagColorMap: Map<number, string | null>;
  declare detail: Detail | null;
  declare detailTags: Array<{ id: number; name: string }>;
  declare multiCommon: Array<{ id: number; name: string }> | null;
  declare multiUniform: boolean;
  declare hoveredRating: number;
  declare collapsed: Set<string>;

  private cache = new Map<string, CacheEntry>();
  private generation = 0;
  private signature = '';
  private multiTimer = 0;
  private menu: TagAssignMenu | null = null;
  // The sound that `detail` and `detailTags` describe.
  private shownKey = '';

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.items = [];
    this.indexGeneration = null;
    this.tagFullPath = false;
    this.tagPathMap = new Map();
    this.tagColorMap = new Map();
    this.detail = null;
    this.detailTags = [];
    this.multiCommon = null;
    this.multiUniform = true;
    this.hoveredRating = 0;
    this.collapsed = new Set(['recording']);
  }

  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('ov-path-display-updated', this.rerender);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('ov-path-display-updated', this.rerender);
    clearTimeout(this.multiTimer);
    this.menu?.dispose();
    super.disconnectedCallback();
  }

  private rerender = () => this.requestUpdate();

  // The program wants a generation with every change; 0 when no search has told one.
  private get generationQuoted(): number {
    return this.indexGeneration ?? 0;
  }

  private get sealed(): boolean {
    return this.items.some((r) => r.libraryId === SCRATCH_LIBRARY_ID);
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (!changed.has('items')) return;
    const sig = this.items.map(keyOf).join(',');
    if (sig === this.signature) return;
    this.signature = sig;
    if (this.items.length === 1) void this.refreshSingle(false);
    else if (this.items.length > 1) this.scheduleMulti();
  }

  // Data shown here may have changed: forget what is cached and read again.
  clearDetailCache(): void {
    this.cache.clear();
    this.generation++;
    if (this.items.length === 1) void this.refreshSingle(true);
    else if (this.items.length > 1) this.scheduleMulti();
  }

  forceRefreshDetail(): void {
    this.clearDetailCache();
  }

  private async refreshSingle(force: boolean): Promise<void> {
    const gen = this.generation;
    const row = this.items[0]!;
    const key = keyOf(row);
    const cached = force ? undefined : this.cache.get(key);
    if (cached) {
      this.cache.delete(key);
      this.cache.set(key, cached);
      this.detail = cached.detail;
      this.detailTags = cached.tags;
      this.shownKey = key;
      return;
    }
    // Another sound's metadata and tags are never shown for this one, even when a read fails.
    if (this.shownKey !== key) {
      this.detail = null;
      this.detailTags = [];
      this.shownKey = key;
    }
    const current = () => gen === this.generation && this.items.length === 1 && keyOf(this.items[0]!) === key;
    let detail: Detail | null = null;
    try {
      detail = await getFileDetail<Detail>(row.libraryId, row.id);
    } catch (e) {
      logWarn(`get_file_detail failed: ${errorText(e)}`);
      if (current()) this.detail = null;
      return;
    }
    if (!current()) return;
    this.detail = detail;
    if (!FEATURES.tags || row.libraryId === SCRATCH_LIBRARY_ID) return;
    try {
      const [meta] = await getFilesMetadataBatch<{ tags?: string[]; tagIds?: number[] }>([{ libraryId: row.libraryId, fileId: row.id }]);
      if (!current()) return;
      const ids = meta?.tagIds ?? [];
      this.detailTags = (meta?.tags ?? []).map((name, i) => ({ id: ids[i]!, name })).filter((t) => t.id !== undefined);
      this.cache.set(key, { detail, tags: this.detailTags });
      while (this.cache.size > CACHE_SIZE) this.cache.delete(this.cache.keys().next().value!);
    } catch (e) {
      logWarn(`get_files_metadata_batch: ${errorText(e)}`);
    }
  }

  private scheduleMulti(): void {
    clearTimeout(this.multiTimer);
    this.multiCommon = null;
    if (this.items.length > MULTI_TAG_LIMIT || !FEATURES.tags || this.sealed) return;
    const sig = this.signature;
    this.multiTimer = window.setTimeout(async () => {
      try {
        const meta = await getFilesMetadataBatch<{ tags?: string[]; tagIds?: number[] }>(this.items.map((r) => ({ libraryId: r.libraryId, fileId: r.id })));
        if (sig !== this.signature) return;
        const sets = meta.map((m) => new Set(m?.tagIds ?? []));
        const names = new Map<number, string>();
        meta.forEach((m) => (m?.tagIds ?? []).forEach((id, i) => !names.has(id) && names.set(id, m.tags?.[i] ?? '')));
        const common = [...(sets[0] ?? [])].filter((id) => sets.every((s) => s.has(id)));
        this.multiUniform = sets.every((s) => s.size === sets[0]!.size && [...s].every((id) => sets[0]!.has(id)));
        this.multiCommon = common.map((id) => ({ id, name: names.get(id) ?? '' })).sort((a, b) => a.name.localeCompare(b.name));
      } catch (e) {
        logWarn(`get_files_metadata_batch: ${errorText(e)}`);
      }
    }, MULTI_TAG_DELAY_MS);
  }

  // ---- rating and tags ----

  // Star n sets every row to n; the same star on a single row rated n clears it.
  private rate(n: number): Promise<void> {
    const rows = this.items;
    return this.setRating(rows.length === 1 && rows[0]!.rating === n ? 0 : n);
  }

  private async setRating(rating: number): Promise<void> {
    try {
      const r = await setFileRatings(this.items.map(targetOf), rating, this.generationQuoted);
      if (r?.failedLibraryIds?.length) {
        notify.error(r.failedCause
          ? msg(str`一部のライブラリで評価を更新できませんでした: ${libraryFailureText(r.failedCause)}`, { id: 'result-list.toast.rating-partial-failed-why' })
          : msg('一部のライブラリで評価を更新できませんでした', { id: 'detail-panel.toast.rating-partial-failed' }));
      }
    } catch (e) {
      notify.error(msg(str`評価を更新できませんでした: ${errorText(e)}`, { id: 'detail-panel.toast.rating-failed' }));
    }
  }

  private async detach(tagId: number): Promise<void> {
    try {
      await setFileTag(this.items.map(targetOf), tagId, false, this.generationQuoted);
    } catch {
      notify.error(msg('タグを外せませんでした', { id: 'detail-panel.tags.detach-failed' }));
    }
  }

  private async editTags(e: Event): Promise<void> {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    this.menu?.dispose();
    const el = this.renderRoot.querySelector<OvContextMenu>('ov-context-menu');
    const menu = new TagAssignMenu(this.items.map(targetOf), this.generationQuoted, (m) => notify.error(m),
      () => el?.open && el.show(menu.buildItems(after), r.left, r.bottom + 2), this.tagFullPath);
    const after = (o: string) => {
      if (o === 'refresh' && el?.open) el.show(menu.buildItems(after), r.left, r.bottom + 2);
      if (o === 'close') el?.close();
    };
    this.menu = menu;
    try {
      await menu.load();
    } catch {
      menu.dispose();
      this.menu = null;
      notify.error(msg('タグを読み込めませんでした', { id: 'detail-panel.tags.load-failed' }));
      return;
    }
    el?.show(menu.buildItems(after), r.left, r.bottom + 2);
  }

  // ---- rendering ----

  private section(key: string, title: string, body: unknown[]) {
    if (!body.length) return nothing;
    const open = !this.collapsed.has(key);
    const toggle = () => {
      const next = new Set(this.collapsed);
      if (open) next.add(key);
      else next.delete(key);
      this.collapsed = next;
    };
    return html`<section data-section=${key}>
      <div class="head" role="button" tabindex="0" aria-expanded=${open} @click=${toggle}
        @keydown=${(e: KeyboardEvent) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), toggle())}>
        <span class="arrow">${open ? '▾' : '▸'}</span>${title}</div>
      ${open ? html`<dl>${body}</dl>` : nothing}
    </section>`;
  }

  private row(label: string, value: string, tip?: string) {
    return html`<dt>${label}</dt><dd class=${value ? '' : 'dim'} title=${tip ?? nothing}>${wrapPieces(value).map((p, i) => (i ? html`<wbr>${p}` : p))}</dd>`;
  }

  private shared(values: string[]): string {
    const first = values[0] ?? '';
    if (values.every((v) => v === first)) return first || '-';
    return msg('複数の値', { id: 'detail-panel.multiple-values' });
  }

  private loopRows(rows: DetailRow[]) {
    const all = rows.every((r) => r.hasLoop);
    const none = rows.every((r) => !r.hasLoop);
    const out = [this.row(msg('ループ', { id: 'detail-panel.loop.has' }),
      all ? msg('あり', { id: 'detail-panel.loop.exists' }) : none ? msg('なし', { id: 'detail-panel.loop.none' }) : msg('複数の値', { id: 'detail-panel.multiple-values' }))];
    if (all) {
      const part = (f: (r: DetailRow) => number | null) => this.shared(rows.map((r) => {
        const v = f(r);
        return v === null ? '' : sampleText(v, r.sampleRate);
      }));
      const start = (r: DetailRow) => r.loopStartSample ?? null;
      const end = (r: DetailRow) => r.loopEndSample ?? null;
      out.push(this.row(msg('開始', { id: 'detail-panel.loop.start' }), part(start)),
        this.row(msg('終了', { id: 'detail-panel.loop.end' }), part(end)),
        this.row(msg('長さ', { id: 'detail-panel.loop.length' }), part((r) => (start(r) !== null && end(r) !== null ? end(r)! - start(r)! : null))));
    }
    return out;
  }

  private stars(rows: DetailRow[]) {
    const common = rows.every((r) => r.rating === rows[0]!.rating) ? rows[0]!.rating : null;
    const shown = this.hoveredRating || common || 0;
    return html`<span class="stars" role="group" aria-label=${common === null
        ? msg('複数の評価', { id: 'detail-panel.tags.rating-aria-mixed' })
        : msg(str`評価 ${common}/5`, { id: 'detail-panel.tags.rating-aria-value' })} @mouseleave=${() => (this.hoveredRating = 0)}>
      ${[1, 2, 3, 4, 5].map((n) => html`<button class="star ${n <= shown ? 'on' : ''}" data-star=${n}
          aria-label=${msg(str`評価 ${n}`, { id: 'detail-panel.tags.rating-set-aria' })}
          @mousedown=${(e: Event) => e.preventDefault()} @mouseenter=${() => (this.hoveredRating = n)} @click=${() => void this.rate(n)}>★</button>`)}
      <button class="star-clear" aria-label=${msg('評価をクリア', { id: 'detail-panel.tags.rating-clear-aria' })}
        title=${msg('評価をクリア', { id: 'detail-panel.tags.rating-clear-title' })} @mousedown=${(e: Event) => e.preventDefault()}
        @click=${() => void this.setRating(0)}>×</button>
    </span>`;
  }

  private chip(t: { id: number; name: string }, removable: boolean) {
    const color = this.tagColorMap.get(t.id) ?? null;
    const label = this.tagFullPath ? this.tagPathMap.get(t.id) ?? t.name : t.name;
    const cut = label.lastIndexOf(' / ');
    return html`<ov-chip kind="tag" .color=${color} ?removable=${removable} data-tag-id=${t.id}
      @chip-removed=${() => void this.detach(t.id)}>${cut >= 0 ? html`<span class="anc">${label.slice(0, cut + 3)}</span>${label.slice(cut + 3)}` : label}</ov-chip>`;
  }

  private tagRows(rows: DetailRow[]) {
    if (this.sealed) return [];
    const out: unknown[] = [];
    if (FEATURES.rating) out.push(html`<dt>${msg('評価', { id: 'field.rating' })}</dt><dd>${this.stars(rows)}</dd>`);
    if (FEATURES.tags) {
      const none = html`<span class="dim">${msg('(タグなし)', { id: 'detail-panel.tags.empty' })}</span>`;
      let chips: unknown;
      if (rows.length === 1) chips = this.detailTags.length ? this.detailTags.map((t) => this.chip(t, true)) : none;
      else if (rows.length > MULTI_TAG_LIMIT) chips = html`<span class="dim">${msg(str`選択数が多いため省略しました (${formatCount(rows.length)} 件)`, { id: 'detail-panel.tags.omitted' })}</span>`;
      else if (this.multiCommon === null) chips = html`<span class="dim">…</span>`;
      else if (!this.multiUniform && !this.multiCommon.length) chips = msg('複数の値', { id: 'detail-panel.multiple-values' });
      else if (!this.multiCommon.length) chips = none;
      else chips = html`${this.multiCommon.map((t) => this.chip(t, false))}${this.multiUniform ? nothing : html`<span class="dim">${msg('ほか...', { id: 'detail-panel.tags.others' })}</span>`}`;
      out.push(html`<dt>${msg('タグ', { id: 'detail-panel.tags.tags' })}</dt><dd class="tags">${chips}
        <button class="edit" aria-label=${msg('タグを編集', { id: 'detail-panel.tags.edit-aria' })} title=${msg('タグを編集', { id: 'detail-panel.tags.edit-title' })}
          @click=${(e: Event) => void this.editTags(e)}>＋</button></dd>`);
    }
    return out;
  }

  override render() {
    const rows = this.items;
    if (!rows.length) return html`<p class="empty">${msg('ファイルを選択してください', { id: 'detail-panel.empty' })}</p>`;
    const meta = new Map((this.detail?.metadata ?? []).map((m) => [m.key, m.value]));
    const metaRows = (keys: ReadonlyArray<[string, () => string]>) => keys.flatMap(([k, label]) => {
      const v = meta.get(k);
      if (!v) return [];
      return [this.row(label(), v, k === 'description'
        ? msg('複数のメタデータ (iXML / Vorbis DESCRIPTION / RIFF コメントなど) を統合した値です', { id: 'detail-panel.metadata.description-tooltip' }) : undefined)];
    });
    const basic = rows.length === 1
      ? basicValues(rows[0]!).map(([l, v]) => this.row(l, v))
      : basicValues(rows[0]!).map(([l], i) => this.row(l, this.shared(rows.map((r) => basicValues(r)[i]![1]))));
    const damage = this.detail?.damage;
    if (rows.length === 1 && damage && typeof damage.kind === 'string') {
      basic.splice(4, 0, this.row(msg('状態', { id: 'field.damage' }), damageText(damage.kind)));
    }
    return html`
      ${this.section('basic', msg('基本情報', { id: 'detail-panel.section.basic' }), basic)}
      ${this.section('loop', msg('ループ情報', { id: 'detail-panel.section.loop' }), this.loopRows(rows))}
      ${rows.length === 1 ? this.section('metadata', msg('制作情報', { id: 'detail-panel.section.metadata' }), metaRows(PRODUCTION_KEYS)) : nothing}
      ${this.section('tags', msg('評価 / タグ', { id: 'detail-panel.section.tags' }), this.tagRows(rows))}
      ${rows.length === 1 ? this.section('recording', msg('録音情報', { id: 'detail-panel.section.recording' }), metaRows(RECORDING_KEYS)) : nothing}
      <ov-context-menu .escapeClosesAll=${true} @menu-closed=${() => { this.menu?.dispose(); this.menu = null; }}></ov-context-menu>`;
  }

  static override styles = css`
    :host { display: block; overflow: auto; padding: 6px 10px; background: var(--detail-bg, var(--bg-pane)); font-size: calc(12px * var(--text-scale, 1)); color: var(--fg); }
    .empty { color: var(--fg-muted); text-align: center; margin-top: 40px; }
    section { margin-bottom: 8px; border-radius: 6px; background: var(--detail-section-bg, var(--bg-elevated)); }
    .head { padding: 6px 8px; font-weight: 600; color: var(--fg-muted); cursor: pointer; user-select: none; }
    .arrow { display: inline-block; width: 14px; }
    dl { display: grid; grid-template-columns: max-content 1fr; gap: var(--detail-row-gap, 6px) 10px; margin: 0; padding: 0 10px 8px; }
    dt { color: var(--detail-fg-label, var(--fg-muted)); }
    dd { margin: 0; overflow-wrap: anywhere; }
    .dim { color: var(--fg-muted); opacity: 0.6; }
    .stars { display: inline-flex; align-items: center; gap: 1px; }
    .star, .star-clear, .edit { border: 0; background: transparent; cursor: pointer; padding: 0 1px; color: var(--fg-muted); font-size: 1rem; }
    .star.on { color: var(--star-fill, #fbbf24); }
    .tags { display: flex; flex-wrap: wrap; align-items: center; gap: 4px; }
    .anc { opacity: 0.55; }
  `;
}
customElements.define('detail-panel', DetailPanel);
