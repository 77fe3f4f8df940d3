// The settings window of the top bar. Layout preferences are only shown here
// and reported as events (the shell owns and saves them); the few system
// settings (start-up root check, reconcile interval, clip folder, AI clients)
// are read and written by the dialog itself.
import { LitElement, css, html, nothing, type TemplateResult } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { pickFolder } from '../bridge/commands';
import {
  aiClientStatus, getClipExportDir, getLogDir, getPortableInfo, getSplashCharacter, getStartupRootCheck, getWatchReconcileMinutes,
  openClipExportDir, openFolder, setClipExportDir, setStartupRootCheck, setWatchReconcileMinutes, setupAiClient, teardownAiClient,
  type AiClient, type AudioDevice, type ClipExportDir, type StartupRootCheck,
} from '../bridge/settings-commands';
import { emit } from '../core/events';
import { FEATURES } from '../core/features';
import { logWarn } from '../core/log';
import { registerModal, unregisterModal } from '../core/modal';
import { notify } from '../core/notify';
import { prefetchDawSettings } from './daw-settings-panel';
import { OverlayPress } from './in-place-modal';
import { takeFocus } from './dialog-focus';
import type { AiRulesChange } from '../shell/ai-rules-change-controller';
import {
  APP_VERSION, intervalMsFromField, mascotSource, reconcileMinutesFromField, settingsPlacement, settingsTabs,
  type AnchorBox, type SettingsTab,
} from './settings-model';

interface ClientState {
  detected: boolean;
  configured: boolean;
  busy: boolean;
}

const LANGUAGES: Array<[string, string]> = [['en', 'English'], ['ja', '日本語'], ['zh-Hans', '简体中文'], ['zh-Hant', '繁體中文']];

export class SettingsDialog extends LitElement {
  static override properties = {
    open: { type: Boolean, reflect: true },
    anchorRect: { attribute: false },
    requestedTab: { attribute: false },
    spaceKeyMode: { attribute: 'space-key-mode' },
    autoPlayTrigger: { attribute: 'auto-play-trigger' },
    continuousIntervalMs: { type: Number, attribute: 'continuous-interval-ms' },
    openCheckOnCheck: { type: Boolean, attribute: 'open-check-on-check' },
    activateResultListAfterSearch: { type: Boolean, attribute: 'activate-result-list-after-search' },
    confirmScratchDelete: { type: Boolean, attribute: 'confirm-scratch-delete' },
    devices: { attribute: false },
    deviceId: { attribute: 'device-id' },
    aiIntegrationEnabled: { type: Boolean },
    opIndexEnabled: { type: Boolean },
    collectionOpsEnabled: { type: Boolean },
    aiRulesChange: { attribute: false },
    tagFullPath: { type: Boolean },
    theme: {},
    locale: {},
    textScale: { type: Number, attribute: 'text-scale' },
    rowScale: { type: Number, attribute: 'row-scale' },
    activeTab: { state: true },
    dawBusy: { state: true },
    portable: { state: true },
    characterSrc: { state: true },
    watchReconcileMinutes: { state: true },
    startupRootCheck: { state: true },
    rootCheckLoaded: { state: true },
    rootCheckError: { state: true },
    clipDir: { state: true },
    clipDirFailed: { state: true },
    clipBusy: { state: true },
    clients: { state: true },
  };
  declare open: boolean;
  declare anchorRect: (AnchorBox & { top?: number; left?: number }) | null;
  declare requestedTab: string | null;
  declare spaceKeyMode: 'alwaysPlay' | 'playStop' | 'smart';
  declare autoPlayTrigger: 'select' | 'hover';
  declare continuousIntervalMs: number;
  declare openCheckOnCheck: boolean;
  declare activateResultListAfterSearch: boolean;
  declare confirmScratchDelete: boolean;
  declare devices: AudioDevice[];
  declare deviceId: string | null;
  declare aiIntegrationEnabled: boolean;
  declare opIndexEnabled: boolean;
  declare collectionOpsEnabled: boolean;
  // An assistant's edit of the user rules that the user has not kept or reverted yet.
  declare aiRulesChange: AiRulesChange | null;
  declare tagFullPath: boolean;
  declare theme: 'auto' | 'light' | 'dark';
  declare locale: string;
  declare textScale: number;
  declare rowScale: number;
  declare activeTab: SettingsTab;
  declare dawBusy: boolean;
  declare portable: boolean;
  declare characterSrc: string;
  declare watchReconcileMinutes: number;
  declare startupRootCheck: StartupRootCheck;
  declare rootCheckLoaded: boolean;
  declare rootCheckError: boolean;
  declare clipDir: ClipExportDir | null;
  declare clipDirFailed: boolean;
  declare clipBusy: boolean;
  declare clients: Record<AiClient, ClientState>;

  // Fetches the DAW tab's preferences ahead of showing them (replaceable in tests).
  static prefetchDaw: () => void = () => void prefetchDawSettings();

  // Only the newest root-check load applies; a toggle makes pending ones stale.
  private rootCheckSeq = 0;
  private registered = false;
  private backdrop = new OverlayPress(() => this.close());

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.open = false;
    this.anchorRect = null;
    this.requestedTab = null;
    this.spaceKeyMode = 'alwaysPlay';
    this.autoPlayTrigger = 'select';
    this.continuousIntervalMs = 100;
    this.openCheckOnCheck = true;
    this.activateResultListAfterSearch = true;
    this.confirmScratchDelete = true;
    this.devices = [];
    this.deviceId = null;
    this.aiIntegrationEnabled = false;
    this.opIndexEnabled = false;
    this.collectionOpsEnabled = false;
    this.aiRulesChange = null;
    this.tagFullPath = false;
    this.theme = 'auto';
    this.locale = 'ja';
    this.textScale = 100;
    this.rowScale = 100;
    this.activeTab = 'appearance';
    this.dawBusy = false;
    this.portable = false;
    this.characterSrc = mascotSource(null);
    this.watchReconcileMinutes = 15;
    this.startupRootCheck = { enabled: true, locked: false };
    this.rootCheckLoaded = false;
    this.rootCheckError = false;
    this.clipDir = null;
    this.clipDirFailed = false;
    this.clipBusy = false;
    const idle = { detected: false, configured: false, busy: false };
    this.clients = { codex: { ...idle }, claude_desktop: { ...idle } };
  }

  private get tabs(): SettingsTab[] {
    return settingsTabs(FEATURES.dawIntegration);
  }

  override connectedCallback(): void {
    super.connectedCallback();
    // Not in the capture phase: dialogs opened from this one (shortcuts,
    // licences, confirmations) take their Escape first.
    window.addEventListener('keydown', this.onKey);
    this.syncModal();
    getSplashCharacter().then((c) => (this.characterSrc = mascotSource(c)), () => {});
    getPortableInfo().then((p) => (this.portable = p?.isPortable === true), (e) => logWarn(`get_portable_info: ${errorText(e)}`));
    getWatchReconcileMinutes().then((m) => (this.watchReconcileMinutes = m), () => {});
    void this.loadClipDir();
    void this.refreshClients();
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.onKey);
    this.open = false;
    this.syncModal();
    super.disconnectedCallback();
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('open') && this.open) this.onOpened();
    if (changed.has('open')) this.syncModal();
  }

  private syncModal(): void {
    const want = this.open && this.isConnected;
    if (want === this.registered) return;
    this.registered = want;
    if (want) {
      registerModal();
      void takeFocus(this);
    } else {
      unregisterModal();
    }
  }

  private onOpened(): void {
    if (this.requestedTab && (this.tabs as string[]).includes(this.requestedTab)) this.activeTab = this.requestedTab as SettingsTab;
    void this.loadRootCheck();
    // The DAW tab's preferences arrive in the background, ready when it is chosen.
    if (this.tabs.includes('daw') && this.activeTab !== 'daw') SettingsDialog.prefetchDaw();
    void this.refreshClients();
  }

  close(): void {
    if (!this.open || this.dawBusy) return;
    this.open = false;
    emit(this, 'dialog-closed');
  }

  private onKey = (e: KeyboardEvent) => {
    if (!this.open || e.key !== 'Escape' || e.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    this.close();
  };

  private selectTab(tab: SettingsTab): void {
    if (this.dawBusy) return;
    this.activeTab = tab;
    // A client installed while Settings stayed open is found when its tab is shown.
    if (tab === 'ai') void this.refreshClients();
  }

  // --- system settings --------------------------------------------------------
  private async loadRootCheck(): Promise<void> {
    const seq = ++this.rootCheckSeq;
    try {
      const v = await getStartupRootCheck();
      if (seq !== this.rootCheckSeq) return;
      this.startupRootCheck = { enabled: v.enabled === true, locked: v.locked === true };
      this.rootCheckLoaded = true;
      this.rootCheckError = false;
    } catch (e) {
      if (seq !== this.rootCheckSeq) return;
      logWarn(`get_startup_root_check: ${errorText(e)}`);
      this.rootCheckError = true;
    }
  }

  private async toggleRootCheck(): Promise<void> {
    this.rootCheckSeq++;
    const old = this.startupRootCheck;
    const enabled = !old.enabled;
    this.startupRootCheck = { ...old, enabled };
    try {
      await setStartupRootCheck(enabled);
    } catch (e) {
      this.startupRootCheck = old;
      logWarn(`set_startup_root_check: ${errorText(e)}`);
      notify.error(msg('設定の保存に失敗しました', { id: 'app-shell.settings.save-failed' }));
    }
  }

  private onReconcileChange(e: Event): void {
    const field = e.target as HTMLInputElement;
    const minutes = reconcileMinutesFromField(field.value);
    field.value = String(minutes);
    this.watchReconcileMinutes = minutes;
    setWatchReconcileMinutes(minutes).catch(() => {});
  }

  private async loadClipDir(): Promise<void> {
    try {
      this.clipDir = await getClipExportDir();
      this.clipDirFailed = false;
    } catch (e) {
      this.clipDirFailed = true;
      logWarn(`get_clip_export_dir: ${errorText(e)}`);
    }
  }

  private async changeClipDir(): Promise<void> {
    this.clipBusy = true;
    try {
      const chosen = await pickFolder(this.clipDir?.effective || null);
      if (!chosen) return;
      this.clipDir = await setClipExportDir(chosen);
      this.clipDirFailed = false;
    } catch (e) {
      const reason = errorText(e);
      notify.error(msg(str`クリップ保存フォルダを変更できませんでした: ${reason}`, { id: 'notifications.clip-dir-change-failed' }));
    } finally {
      this.clipBusy = false;
    }
  }

  private async openClipDir(): Promise<void> {
    this.clipBusy = true;
    try {
      await openClipExportDir();
    } catch (e) {
      const reason = errorText(e);
      notify.error(msg(str`クリップ保存フォルダを開けませんでした: ${reason}`, { id: 'notifications.clip-dir-open-failed' }));
    } finally {
      this.clipBusy = false;
    }
  }

  // --- AI clients -------------------------------------------------------------
  private async refreshClients(): Promise<void> {
    const read = async (c: AiClient): Promise<Pick<ClientState, 'detected' | 'configured'>> => {
      try {
        const s = await aiClientStatus(c);
        return { detected: s?.detected === true, configured: s?.alreadyConfigured === true };
      } catch (e) {
        logWarn(`${c}_status: ${errorText(e)}`);
        return { detected: false, configured: false };
      }
    };
    const [codex, claude] = await Promise.all([read('codex'), read('claude_desktop')]);
    this.clients = {
      codex: { ...this.clients.codex, ...codex },
      claude_desktop: { ...this.clients.claude_desktop, ...claude },
    };
  }

  private setBusy(c: AiClient, busy: boolean): void {
    this.clients = { ...this.clients, [c]: { ...this.clients[c], busy } };
  }

  private async setupClient(c: AiClient): Promise<void> {
    this.setBusy(c, true);
    try {
      await setupAiClient(c);
      notify.info(c === 'codex'
        ? msg('Codex を設定しました。次に Codex を起動したときから使えます。', { id: 'settings.ai.codex-setup-done' })
        : msg('Claude Desktop を設定しました。Claude Desktop を再起動すると使えます。', { id: 'settings.ai.setup-done' }));
      emit(this, 'ai-integration-changed', { value: true });
    } catch (e) {
      const reason = errorText(e);
      notify.error(c === 'codex'
        ? msg(str`Codex の自動設定に失敗しました: ${reason}`, { id: 'settings.ai.codex-setup-failed-reason' })
        : msg(str`自動設定に失敗しました: ${reason}`, { id: 'settings.ai.setup-failed-reason' }));
    } finally {
      this.setBusy(c, false);
      await this.refreshClients();
    }
  }

  private async teardownClient(c: AiClient): Promise<void> {
    this.setBusy(c, true);
    try {
      const r = await teardownAiClient(c);
      notify.info(r?.copyRemains === true
        ? msg('登録を解除しました。残りのファイルは AI クライアントを終了すると自動で削除されます。', { id: 'notifications.ai-teardown-copy-remains' })
        : msg('連携を解除しました', { id: 'settings.ai.teardown-done' }));
    } catch (e) {
      logWarn(`teardown_${c}: ${errorText(e)}`);
      notify.error(msg('連携の解除に失敗しました', { id: 'settings.ai.teardown-failed' }));
    } finally {
      this.setBusy(c, false);
      await this.refreshClients();
    }
  }

  private async openLogFolder(): Promise<void> {
    try {
      await openFolder(await getLogDir());
    } catch (e) {
      console.warn(`log folder: ${errorText(e)}`);
    }
  }

  // --- drawing ----------------------------------------------------------------
  private tabLabel(t: SettingsTab): string {
    switch (t) {
      case 'appearance': return msg('外観', { id: 'settings.tab.appearance' });
      case 'controls': return msg('操作', { id: 'settings.tab.controls' });
      case 'system': return msg('システム', { id: 'settings.tab.system' });
      case 'daw': return msg('DAW 連携', { id: 'settings.tab.daw' });
      case 'ai': return msg('AI 連携', { id: 'settings.tab.ai' });
      case 'about': return msg('Orvane について', { id: 'settings.tab.about' });
    }
  }

  // A row of mutually exclusive buttons; the description is each button's tooltip.
  private choice<T extends string>(current: T, options: Array<[T, string, string]>, event: string): TemplateResult {
    return html`<div class="seg-group" role="group">
      ${options.map(([value, label, tip]) => html`<button class="seg" data-value=${value} aria-pressed=${current === value} title=${tip}
        @mousedown=${keepFocus} @click=${() => emit(this, event, { value })}>${label}</button>`)}
    </div>`;
  }

  private toggle(on: boolean, label: string, event: string, opts: { disabled?: boolean; warning?: boolean; cls?: string } = {}): TemplateResult {
    return html`<label class="toggle-row ${opts.warning ? 'warning' : ''} ${opts.cls ?? ''}">
      <input type="checkbox" role="switch" .checked=${on} ?disabled=${opts.disabled === true}
        @change=${(e: Event) => emit(this, event, { value: (e.target as HTMLInputElement).checked })} />
      <span>${label}</span>
    </label>`;
  }

  private section(heading: string, body: unknown, desc?: string): TemplateResult {
    return html`<section><h3>${heading}</h3>${desc ? html`<p class="desc">${desc}</p>` : nothing}${body}</section>`;
  }

  private slider(label: string, value: number, min: number, max: number, event: string, cls: string): TemplateResult {
    const ticks = Array.from({ length: (max - min) / 10 + 1 }, (_, i) => min + i * 10);
    return html`<div class="slider-row ${cls}">
      <span class="slider-label">${label}</span>
      <input type="range" min=${min} max=${max} step="10" .value=${String(value)} list="${cls}-ticks"
        @input=${(e: Event) => emit(this, event, { value: Number((e.target as HTMLInputElement).value) })} />
      <datalist id="${cls}-ticks">${ticks.map((t) => html`<option value=${t}></option>`)}</datalist>
      <span class="slider-value">${value}%</span>
    </div>`;
  }

  private renderAppearance(): TemplateResult {
    return html`
      ${this.section(msg('テーマ', { id: 'settings.appearance.theme-heading' }), this.choice(this.theme, [
        ['auto', msg('システムと同じ', { id: 'settings.appearance.theme-auto' }), msg('OS の設定に合わせます', { id: 'settings.appearance.theme-auto-desc' })],
        ['light', msg('ライト', { id: 'settings.appearance.theme-light' }), msg('明るいテーマ', { id: 'settings.appearance.theme-light-desc' })],
        ['dark', msg('ダーク', { id: 'settings.appearance.theme-dark' }), msg('暗いテーマ', { id: 'settings.appearance.theme-dark-desc' })],
      ], 'theme-changed'))}
      ${this.section(msg('言語', { id: 'settings.appearance.language-heading' }), html`<select class="language"
        @change=${(e: Event) => emit(this, 'locale-changed', { value: (e.target as HTMLSelectElement).value })}>
        ${LANGUAGES.map(([code, name]) => html`<option value=${code} .selected=${this.locale === code}>${name}</option>`)}
      </select>`)}
      ${this.section(msg('サイズ', { id: 'settings.appearance.size-heading' }), html`
        ${this.slider(msg('文字', { id: 'settings.appearance.text-size' }), this.textScale, 80, 150, 'text-scale-changed', 'text-scale')}
        ${this.slider(msg('行間', { id: 'settings.appearance.row-spacing' }), this.rowScale, 50, 120, 'row-scale-changed', 'row-scale')}`)}
      ${this.section(msg('タグ', { id: 'settings.appearance.tag-heading' }),
        this.toggle(this.tagFullPath, msg('タグをフルパスで表示', { id: 'settings.appearance.tag-full-path-label' }), 'tag-full-path-changed'))}
      ${this.section(msg('レイアウト', { id: 'settings.appearance.layout-heading' }), html`<button class="btn reset-layout" @mousedown=${keepFocus}
        @click=${() => emit(this, 'reset-layout')}>${msg('レイアウトをリセット', { id: 'settings.appearance.reset-layout-button' })}</button>`)}`;
  }

  private renderControls(): TemplateResult {
    const seconds = (this.continuousIntervalMs / 1000).toFixed(1);
    return html`
      ${this.section(msg('再生ショートカットの動作', { id: 'settings.controls.space-mode-heading' }), this.choice(this.spaceKeyMode, [
        ['alwaysPlay', msg('常に再生', { id: 'settings.controls.space-always' }), msg('常に先頭から再生します', { id: 'settings.controls.space-always-desc' })],
        ['playStop', msg('再生/停止', { id: 'settings.controls.space-toggle' }), msg('再生中なら停止し、停止中なら再生します', { id: 'settings.controls.space-toggle-desc' })],
        ['smart', msg('スマート', { id: 'settings.controls.space-smart' }),
          msg('同じファイルを再生中なら停止し、別のファイルなら再生します', { id: 'settings.controls.space-smart-desc' })],
      ], 'space-key-mode-changed'))}
      ${this.section(msg('連続再生の間隔', { id: 'settings.controls.interval-heading' }), html`<span class="number-row">
        <input class="interval" type="number" min="0" max="5" step="0.1" .value=${seconds}
          @change=${(e: Event) => {
            const ms = intervalMsFromField((e.target as HTMLInputElement).value);
            (e.target as HTMLInputElement).value = (ms / 1000).toFixed(1);
            emit(this, 'continuous-interval-changed', { value: ms });
          }} /><span>${msg('秒', { id: 'settings.controls.interval-suffix' })}</span></span>`)}
      ${this.section(msg('自動再生のきっかけ', { id: 'settings.controls.autoplay-trigger-heading' }), this.choice(this.autoPlayTrigger, [
        ['select', msg('選択', { id: 'settings.controls.autoplay-select' }), msg('ファイルを選択したときに再生します', { id: 'settings.controls.autoplay-select-desc' })],
        ['hover', msg('ホバー', { id: 'settings.controls.autoplay-hover' }), msg('ファイルにマウスを重ねたときに再生します', { id: 'settings.controls.autoplay-hover-desc' })],
      ], 'auto-play-trigger-changed'))}
      ${this.section(msg('動作', { id: 'settings.controls.behavior-heading' }), html`
        ${this.toggle(this.activateResultListAfterSearch, msg('検索後に検索結果リストをアクティブにする', { id: 'settings.controls.search-auto-activate' }),
          'search-auto-activate-changed', { cls: 'search-activate' })}
        ${this.toggle(this.openCheckOnCheck, msg('チェックしたときにチェックリストを開く', { id: 'settings.controls.check-auto-open' }), 'check-auto-open-changed')}
        ${this.toggle(this.confirmScratchDelete, msg('スクラッチから外す前に確認する', { id: 'settings.controls.confirm-scratch-delete' }),
          'confirm-scratch-delete-changed')}`)}
      ${this.section(msg('ショートカット', { id: 'settings.controls.shortcuts-heading' }), html`<button class="btn shortcuts" @mousedown=${keepFocus}
        @click=${() => emit(this, 'open-shortcut-settings')}>${msg('カスタマイズ…', { id: 'settings.controls.shortcuts-button' })}</button>`)}`;
  }

  private renderSystem(): TemplateResult {
    const rc = this.startupRootCheck;
    const effective = this.clipDir?.effective || '';
    const clipPlaceholder = this.clipDirFailed
      ? msg('利用できません', { id: 'settings.system.clip-dir-unavailable' })
      : this.clipDir && !effective ? msg('ドキュメントフォルダが見つかりませんでした', { id: 'settings.system.clip-dir-no-documents' }) : '';
    return html`
      ${this.section(msg('出力デバイス', { id: 'settings.system.device-heading' }), html`<select class="device"
        @change=${(e: Event) => {
          const v = (e.target as HTMLSelectElement).value;
          emit(this, 'device-changed', { value: v === '' ? null : v });
        }}>
        <option value="" .selected=${this.deviceId === null}>${msg('システムの既定', { id: 'settings.system.device-default' })}</option>
        ${this.devices.map((d) => html`<option value=${d.id} .selected=${this.deviceId === d.id}>${d.name}</option>`)}
      </select>`)}
      ${this.section(msg('ライブラリの存在チェック', { id: 'settings.system.root-check-heading' }), html`
        ${rc.locked ? html`<p class="desc guide">${msg('ポータブル版は起動時に必ずチェックします', { id: 'settings.system.startup-root-check-portable-guide' })}</p>` : nothing}
        <label class="toggle-row root-check"><input type="checkbox" role="switch" .checked=${rc.enabled}
          ?disabled=${rc.locked || !this.rootCheckLoaded} @change=${() => void this.toggleRootCheck()} />
          <span>${msg('起動時に自動でチェックする', { id: 'settings.system.startup-root-check-label' })}</span></label>
        ${this.rootCheckError ? html`<p class="error" role="alert">${msg('現在の設定を読み込めなかったため変更できません。設定を開き直すと再度読み込みます', { id: 'settings.system.startup-root-check-load-error' })}</p>` : nothing}`)}
      ${this.section(msg('ネットワークドライブのリアルタイム更新間隔', { id: 'settings.system.watch-heading' }), html`<span class="number-row">
        <input class="reconcile" type="number" min="1" max="180" step="1" .value=${String(this.watchReconcileMinutes)}
          @change=${(e: Event) => this.onReconcileChange(e)} /><span>${msg('分', { id: 'settings.system.watch-suffix' })}</span></span>`)}
      ${this.section(msg('クリップの保存先', { id: 'settings.system.clip-dir-heading' }), html`<div class="clip-row">
          <input class="clip-dir" readonly .value=${effective} placeholder=${clipPlaceholder} title=${effective} />
          <button class="btn clip-change" title=${msg('フォルダを選択', { id: 'settings.system.clip-dir-change' })}
            aria-label=${msg('フォルダを選択', { id: 'settings.system.clip-dir-change' })} ?disabled=${this.clipBusy}
            @mousedown=${keepFocus} @click=${() => void this.changeClipDir()}>...</button>
          <button class="btn clip-open" ?disabled=${this.clipBusy || !effective} @mousedown=${keepFocus}
            @click=${() => void this.openClipDir()}>${msg('ファイルマネージャーで開く', { id: 'settings.system.clip-dir-open' })}</button>
        </div>`, msg('波形の一部をアプリの外へドラッグしたとき、クリップはここに保存されます', { id: 'settings.system.clip-dir-desc' }))}
      ${this.section(msg('データベースのクリア', { id: 'settings.system.database-heading' }), html`<div class="danger-row">
        <button class="btn danger clear-libraries" @mousedown=${keepFocus} @click=${() => emit(this, 'clear-all-libraries')}>
          ${msg('すべてのライブラリ', { id: 'settings.system.clear-libraries' })}</button>
        <button class="btn danger clear-tags" @mousedown=${keepFocus} @click=${() => emit(this, 'clear-all-tags')}>
          ${msg('すべてのタグ', { id: 'settings.system.clear-tags' })}</button>
        <button class="btn danger clear-collections" @mousedown=${keepFocus} @click=${() => emit(this, 'clear-all-collections')}>
          ${msg('すべてのコレクション', { id: 'settings.system.clear-collections' })}</button>
      </div>`)}`;
  }

  private renderClient(c: AiClient, name: string, notFound: string): TemplateResult {
    const s = this.clients[c];
    const anyBusy = this.clients.codex.busy || this.clients.claude_desktop.busy;
    return this.section(name, html`<div class="client-row ${c}">
      <button class="btn setup" ?disabled=${!s.detected || anyBusy} title=${s.detected ? '' : notFound} @mousedown=${keepFocus}
        @click=${() => void this.setupClient(c)}>${msg('自動で設定', { id: 'settings.ai.setup-button' })}</button>
      <button class="btn teardown" ?disabled=${!s.configured || s.busy} @mousedown=${keepFocus}
        @click=${() => void this.teardownClient(c)}>${msg('連携を解除', { id: 'settings.ai.teardown-button' })}</button>
      ${s.configured ? html`<span class="configured">${msg('(設定済み)', { id: 'settings.ai.already-configured' })}</span>` : nothing}
    </div>`);
  }

  private renderAi(): TemplateResult {
    return html`
      ${this.section(msg('AI 連携について', { id: 'settings.ai.about-heading' }), html`
        <span class="badge">${msg('実験的', { id: 'settings.ai.experimental-badge' })}</span>
        <p class="desc">${msg('Codex や Claude などの AI エージェントに、自然な言葉で検索・絞り込み・整理を頼めます。この機能は実験的なもので、仕様や対応するクライアントアプリは今後変わることがあります。', { id: 'settings.ai.about-desc' })}</p>
        <p class="desc">${msg('Orvane が AI エージェントに送る情報は厳しく制限しています。詳しくはユーザーガイドをご覧ください。', { id: 'settings.ai.data-disclosure' })}</p>
        ${this.toggle(this.aiIntegrationEnabled, msg('AI 連携を有効にする', { id: 'settings.ai.enable' }), 'ai-integration-changed', { cls: 'ai-enable' })}`)}
      ${this.section(msg('操作番号', { id: 'settings.ai.op-index-heading' }),
        this.toggle(this.opIndexEnabled, msg('操作番号を有効にする', { id: 'settings.ai.op-index-enable' }), 'op-index-changed',
          { disabled: !this.aiIntegrationEnabled, cls: 'op-index' }))}
      ${this.section(msg('情報アクセス制限の一部解除', { id: 'settings.ai.collection-ops-heading' }),
        this.toggle(this.collectionOpsEnabled, msg('コレクション名とツリー構造の読み取りを許可する', { id: 'settings.ai.collection-ops-enable' }),
          'collection-ops-changed', { disabled: !this.aiIntegrationEnabled, warning: true, cls: 'collection-ops' }),
        msg('制限を一部解除し、AI 連携が届く範囲を広げます。', { id: 'settings.ai.collection-ops-desc' }))}
      ${this.renderClient('codex', 'Codex', msg('Codex が見つかりませんでした。先にインストールしてください。', { id: 'settings.ai.codex-not-found' }))}
      ${this.renderClient('claude_desktop', 'Claude Desktop',
        msg('Claude Desktop が見つかりませんでした。先にインストールしてください。', { id: 'settings.ai.claude-desktop-not-found' }))}
      ${this.section(msg('ユーザールール', { id: 'settings.ai.rules-heading' }), html`${this.renderRulesChange()}<button class="btn danger clear-rules" @mousedown=${keepFocus}
        @click=${() => emit(this, 'clear-ai-rules')}>${msg('ユーザールールを消去', { id: 'settings.ai.clear-rules-button' })}</button>`)}`;
  }

  // The rules are read by every later AI session: what an assistant changed
  // stays on show, before and after, until the user keeps it or reverts it.
  private renderRulesChange(): unknown {
    const c = this.aiRulesChange;
    if (!c) return nothing;
    const none = msg('(ルールなし)', { id: 'settings.ai.rules-change-none' });
    return html`<div class="rules-change" role="status">
      <p class="rules-change-title">${msg('AI エージェントがユーザールールを変更しました', { id: 'settings.ai.rules-change-title' })}</p>
      <p class="desc">${msg('ユーザールールは以後の AI エージェントへの指示として使われます。内容を確認してください。', { id: 'settings.ai.rules-change-desc' })}</p>
      <div class="rules-diff">
        <div><h4>${msg('変更前', { id: 'settings.ai.rules-change-before' })}</h4><pre class="rules-before">${c.previous ?? none}</pre></div>
        <div><h4>${msg('変更後', { id: 'settings.ai.rules-change-after' })}</h4><pre class="rules-after">${c.current ?? none}</pre></div>
      </div>
      <div class="danger-row">
        <button class="btn rules-revert" @mousedown=${keepFocus} @click=${() => emit(this, 'ai-rules-change-resolved', { value: true })}>${msg('元に戻す', { id: 'settings.ai.rules-change-revert' })}</button>
        <button class="btn rules-keep" @mousedown=${keepFocus} @click=${() => emit(this, 'ai-rules-change-resolved', { value: false })}>${msg('変更を残す', { id: 'settings.ai.rules-change-keep' })}</button>
      </div>
    </div>`;
  }

  private renderAbout(): TemplateResult {
    // The preference decides; "auto" follows what the page shows now.
    const light = this.theme === 'light' || (this.theme === 'auto' && document.documentElement.dataset.theme === 'light');
    return html`<div class="about">
      <img class="app-icon" src="/resources/app-icon.png" alt="" width="64" height="64" />
      <div class="app-name">Orvane</div>
      <div class="version">${msg(str`バージョン ${APP_VERSION}`, { id: 'settings.about.version' })}</div>
      ${this.portable ? html`<div class="portable">- Portable -</div>` : nothing}
      <img class="mascot" src=${this.characterSrc} alt="" />
      <p class="rights">© 2026 Tallowin. All rights reserved.</p>
      <img class="maker-logo" src="/resources/corporate-logo-${light ? 'light' : 'dark'}.png"
        alt="Tallowin" aria-label="Tallowin" />
      <div class="about-buttons">
        <button class="btn licenses" @mousedown=${keepFocus} @click=${() => emit(this, 'open-license')}>${msg('ライセンス…', { id: 'settings.about.licenses' })}</button>
        <button class="btn log" @mousedown=${keepFocus} @click=${() => void this.openLogFolder()}>${msg('ログ…', { id: 'settings.about.open-log-folder' })}</button>
      </div>
    </div>`;
  }

  private renderTab(): unknown {
    switch (this.activeTab) {
      case 'appearance': return this.renderAppearance();
      case 'controls': return this.renderControls();
      case 'system': return this.renderSystem();
      case 'daw': return html`<daw-settings-panel @daw-busy-changed=${(e: CustomEvent<{ value: boolean }>) => (this.dawBusy = e.detail.value === true)}></daw-settings-panel>`;
      case 'ai': return this.renderAi();
      case 'about': return this.renderAbout();
    }
  }

  override render() {
    if (!this.open) return nothing;
    const p = settingsPlacement(this.anchorRect, { width: window.innerWidth, height: window.innerHeight }, this.textScale);
    return html`<div class="backdrop" @mousedown=${this.backdrop.down} @mouseup=${this.backdrop.up}>
      <div class="dialog" role="dialog" aria-modal="true" aria-label=${msg('設定', { id: 'settings.title' })}
        style="top:${p.top}px;right:${p.right}px;max-height:${p.maxHeight}px;min-width:${p.minWidth}px;width:${p.maxWidth}px">
        <header>
          <nav class="tabs" role="tablist">
            ${this.tabs.map((t) => html`<button class="tab" role="tab" data-tab=${t} aria-selected=${this.activeTab === t}
              ?disabled=${this.dawBusy && this.activeTab !== t} @mousedown=${keepFocus} @click=${() => this.selectTab(t)}>${this.tabLabel(t)}${t === 'ai' && this.aiRulesChange
                ? html`<span class="tab-mark" title=${msg('AI エージェントがユーザールールを変更しました', { id: 'settings.ai.rules-change-title' })}>●</span>` : nothing}</button>`)}
          </nav>
          <button class="x" aria-label=${msg('閉じる', { id: 'settings.close-aria' })} title=${msg('閉じる', { id: 'settings.close-aria' })}
            ?disabled=${this.dawBusy} @mousedown=${keepFocus} @click=${() => this.close()}>×</button>
        </header>
        <div class="body" role="tabpanel">${this.renderTab()}</div>
      </div>
    </div>`;
  }

  static override styles = css`
    .backdrop { position: fixed; inset: 0; z-index: 1500; background: var(--overlay-modal); }
    .dialog {
      position: fixed; display: flex; flex-direction: column; box-sizing: border-box;
      background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border-strong); border-radius: var(--radius-lg);
      box-shadow: 0 6px 24px var(--shadow-modal-strong); font-size: 0.857rem;
    }
    header { display: flex; align-items: center; gap: 6px; padding: 8px 10px 0; border-bottom: 1px solid var(--border); }
    .tabs { display: flex; flex-wrap: wrap; gap: 2px; flex: 1; }
    .tab { border: none; background: none; color: var(--fg-muted); padding: 6px 10px; cursor: pointer; font: inherit;
      border-bottom: 2px solid transparent; }
    .tab[aria-selected='true'] { color: var(--fg-primary); border-bottom-color: var(--accent); }
    .x { border: none; background: none; color: var(--fg-muted); font-size: 18px; cursor: pointer; padding: 0 4px; }
    .body { overflow: auto; padding: 4px 16px 14px; }
    section { padding: 10px 0; border-bottom: 1px solid var(--grid-line); display: flex; flex-direction: column; gap: 6px; align-items: flex-start; }
    section:last-child { border-bottom: none; }
    h3 { margin: 0; font-size: 0.786rem; color: var(--fg-section-heading); text-transform: uppercase; letter-spacing: 0.02em; }
    .desc { margin: 0; color: var(--fg-muted); font-size: 0.786rem; line-height: 1.45; }
    .error { margin: 0; color: var(--fg-error); font-size: 0.786rem; }
    button { font: inherit; }
    .btn, .seg {
      border: 1px solid var(--btn-border); background: var(--btn-bg); color: var(--btn-fg); border-radius: var(--radius-md);
      padding: 4px 10px; cursor: pointer;
    }
    .btn.danger { border-color: var(--rec); color: var(--rec); }
    button:disabled { opacity: 0.45; cursor: default; }
    .seg-group { display: inline-flex; gap: 2px; }
    .seg[aria-pressed='true'] { background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg); }
    select, input[type='number'], .clip-dir {
      background: var(--btn-bg); color: var(--fg-primary); border: 1px solid var(--border); border-radius: var(--radius-md);
      padding: 4px 6px; font: inherit;
    }
    input[type='number'] { width: 72px; }
    .number-row { display: inline-flex; gap: 6px; align-items: center; }
    .slider-row { display: grid; grid-template-columns: 5.75rem 1fr 3.5rem; align-items: center; gap: 8px; width: 100%; }
    .slider-value { text-align: right; font-variant-numeric: tabular-nums; }
    input[type='range'] { accent-color: var(--accent); width: 100%; }
    .toggle-row { display: flex; align-items: center; gap: 8px; cursor: pointer; }
    .toggle-row input { accent-color: var(--accent); width: 16px; height: 16px; margin: 0; }
    .toggle-row.warning span { color: var(--warning-accent); }
    .toggle-row:has(input:disabled) { opacity: 0.5; cursor: default; }
    .clip-row { display: flex; gap: 4px; width: 100%; }
    .clip-dir { flex: 1; min-width: 0; }
    .danger-row, .client-row, .about-buttons { display: flex; flex-wrap: wrap; gap: 6px; align-items: center; }
    .configured { color: var(--fg-muted); }
    .tab-mark { color: var(--warning-accent); margin-left: 4px; font-size: 0.6rem; vertical-align: super; }
    .rules-change { display: flex; flex-direction: column; gap: 6px; width: 100%; padding: 8px; box-sizing: border-box;
      border: 1px solid var(--warning-accent); border-radius: var(--radius-md); }
    .rules-change-title { margin: 0; color: var(--warning-accent); font-weight: 600; }
    .rules-diff { display: grid; grid-template-columns: 1fr 1fr; gap: 8px; }
    .rules-diff > div { min-width: 0; }
    h4 { margin: 0 0 2px; font-size: 0.714rem; color: var(--fg-muted); font-weight: normal; }
    .rules-diff pre { margin: 0; max-height: 10rem; overflow: auto; white-space: pre-wrap; word-break: break-word; font-size: 0.786rem;
      background: var(--btn-bg); border: 1px solid var(--border); border-radius: var(--radius-md); padding: 4px 6px; }
    .badge { font-size: 0.714rem; padding: 1px 6px; border-radius: 8px; border: 1px solid var(--warning-accent); color: var(--warning-accent); }
    .about { display: flex; flex-direction: column; align-items: center; gap: 6px; padding: 16px 0 4px; text-align: center; }
    .app-name { font-size: 1.3rem; font-weight: 600; }
    .version, .portable, .rights { color: var(--fg-muted); }
    .rights { margin: 0; font-size: 0.714rem; }
    .mascot { height: 64px; }
    .maker-logo { height: 28px; opacity: 0.7; }
  `;
}
customElements.define('settings-dialog', SettingsDialog);

// Pressing a button inside the dialog leaves the focus where it was.
function keepFocus(e: MouseEvent): void {
  e.preventDefault();
}
