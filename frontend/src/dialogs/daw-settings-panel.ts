// The DAW Integration tab of the settings dialog: which DAWs are linked, where
// sent files are copied, how sends are laid out, and the split-at-silence
// parameters. Every change is saved at once, one save after another. It
// renders into the dialog's own tree (no shadow root of its own).
import { LitElement, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { pickFolder } from '../bridge/commands';
import { emit } from '../core/events';
import { noticeInWindow } from '../core/native-texts';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import {
  DAW_NO_SEND_TARGET, dawInstallHost, dawLoadPrefs, dawPickFolder, dawSavePrefs, dawStatus, dawUninstallHost, openFolder,
  type DawHost, type DawPrefs, type DawStatus,
} from './daw-commands';
import { checkNumber, GAP_BOUNDS, normaliseStrip, STRIP_DEFAULTS, stripEquals } from './daw-model';
import { notifySettingsSaveFailed } from './daw-send-whole-dialog';
import { cycleFieldFocus, numberError, StripEditor } from './daw-strip-fields';
import { stripFieldStyles } from './daw-styles';
import { wordedNow, type ShownText } from '../i18n/shown-text';

interface DawSnapshot {
  prefs: DawPrefs;
  status: DawStatus;
}

// The newest background fetch, made when the settings dialog opens on another tab.
let cache: DawSnapshot | null = null;
let fetchSeq = 0;

export async function prefetchDawSettings(): Promise<void> {
  const seq = ++fetchSeq;
  try {
    // Quiet: the dialog opened on another tab; the DAW tab reports its own failure.
    const [prefs, status] = await Promise.all([dawLoadPrefs(true), dawStatus(true)]);
    if (seq === fetchSeq) cache = { prefs: prefs ?? {}, status };
  } catch (e) {
    logWarn(`DAW 連携の状態を先読みできませんでした: ${errorText(e)}`);
  }
}

const installedHost = (h: DawHost) => h.state !== 'notInstalled';

function guideFor(h: DawHost): string {
  const name = h.name;
  if (h.guideKey === 'reaper') {
    return msg(str`${name} の設定フォルダ (reaper.ini があるフォルダ) を選んでください。${name} のメニュー Options → Show REAPER resource path から開けます`, { id: 'daw-guide.reaper.pick-config-dir' });
  }
  if (h.guideKey === 'live') {
    return msg(str`${name} の User Library フォルダを選んでください。場所は ${name} の Settings → Library で確認できます`, { id: 'daw-guide.live.pick-config-dir' });
  }
  return msg(str`${name} の設定フォルダを選んでください`, { id: 'settings.daw.pick-config-dir' });
}

export class DawSettingsPanel extends LitElement {
  static override properties = {
    prefs: { state: true },
    status: { state: true },
    busy: { state: true },
    errorLine: { state: true },
    gapText: { state: true },
  };
  declare prefs: DawPrefs;
  declare status: DawStatus | null;
  declare busy: boolean;
  // Worded again in the window's language of the moment at each drawing.
  declare errorLine: ShownText;
  declare gapText: string;
  private strip = new StripEditor(() => this.requestUpdate());
  private askAgain = true;
  private saveQueue: Promise<unknown> = Promise.resolve();
  private updatedOutdated = false;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.prefs = {};
    this.status = null;
    this.busy = false;
    this.errorLine = '';
    this.gapText = '0';
  }

  protected override createRenderRoot() {
    return this;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.updatedOutdated = false;
    if (cache) this.take(cache.prefs, cache.status);
    void this.reload().then(() => this.updateOutdated());
  }

  override disconnectedCallback(): void {
    this.setBusy(false);
    this.saveDrafts();
    super.disconnectedCallback();
  }

  private setBusy(on: boolean): void {
    if (on === this.busy) return;
    this.busy = on;
    emit(this, 'daw-busy-changed', { value: on });
  }

  private take(prefs: DawPrefs, status: DawStatus | null): void {
    this.prefs = prefs;
    if (status) this.status = status;
    this.strip.load(normaliseStrip(prefs.stripSilence));
    this.askAgain = prefs.wholeSendDialog !== false;
    this.gapText = String(prefs.sendOptions?.gapS ?? 0);
  }

  async reload(): Promise<void> {
    try {
      const [prefs, status] = await Promise.all([dawLoadPrefs(), dawStatus(true)]);
      cache = { prefs: prefs ?? {}, status };
      this.take(prefs ?? {}, status);
      this.errorLine = '';
    } catch (e) {
      const text = errorText(e);
      logWarn(`DAW 連携の状態を読み込めませんでした: ${text}`);
      this.errorLine = () => msg(str`DAW 連携の状態を読み込めませんでした: ${noticeInWindow(text)}`, { id: 'settings.daw.load-failed' });
    }
  }

  private async updateOutdated(): Promise<void> {
    if (this.updatedOutdated || !this.status?.bundled) return;
    this.updatedOutdated = true;
    for (const h of this.status.hosts.filter((x) => x.state === 'outdated')) await this.install(h, 'update');
  }

  private async install(h: DawHost, kind: 'install' | 'update'): Promise<void> {
    this.setBusy(true);
    try {
      let reply: { hostRunning?: boolean };
      try {
        reply = await dawInstallHost(h.id);
      } catch (e) {
        if (kind !== 'install' || (e as { code?: string })?.code !== 'configDirNotFound') throw e;
        const guide = guideFor(h);
        notify.info(guide);
        const dir = await dawPickFolder(guide);
        if (!dir) return;
        reply = await dawInstallHost(h.id, dir);
      }
      const name = h.name;
      let text = kind === 'install'
        ? reply?.hostRunning
          ? msg(str`${name} との連携を設定しました。変更を反映するには ${name} を再起動してください`, { id: 'notifications.daw.linked-restart' })
          : msg(str`${name} との連携を設定しました。次に ${name} を起動したときから使えます`, { id: 'notifications.daw.linked-next-launch' })
        : reply?.hostRunning
          ? msg(str`${name} との連携を新しい版に更新しました。変更を反映するには ${name} を再起動してください`, { id: 'notifications.daw.updated-restart' })
          : msg(str`${name} との連携を新しい版に更新しました。次に ${name} を起動したときから使えます`, { id: 'notifications.daw.updated-next-launch' });
      if (kind === 'install' && h.guideKey === 'live') {
        text += ` ${msg(str`${name} の Settings → Tempo ＆ MIDI で、空いている Control Surface に「Orvane」を選んでください (Input / Output は None のままで構いません)`, { id: 'daw-guide.live.enable-steps' })}`;
      }
      notify.info(text);
    } catch (e) {
      const native = errorText(e);
      const code = (e as { code?: string })?.code;
      logWarn(`DAW 連携を設定できませんでした (${h.id}): ${code ?? ''} ${native}`);
      const text = noticeInWindow(native);
      const name = h.name;
      const reason = code === 'configDirInvalid'
        ? msg(str`選んだフォルダは ${name} の設定フォルダではないようです (${text})。${name} の設定フォルダを選び直してください`, { id: 'settings.daw.link-error-invalid-dir' })
        : code === 'extNotBundled'
          ? msg(str`この Orvane には ${name} 連携のコンポーネントが含まれていないため、設定できません`, { id: 'settings.daw.link-error-not-bundled' })
          : msg(str`理由: ${text}`, { id: 'settings.daw.link-error-reason' });
      notify.error(msg(str`${name} との連携を設定できませんでした。${reason}`, { id: 'notifications.daw.link-failed' }));
    } finally {
      await this.afterHostChange();
    }
  }

  private async uninstall(h: DawHost): Promise<void> {
    this.setBusy(true);
    const name = h.name;
    try {
      const reply = await dawUninstallHost(h.id);
      notify.info(reply?.hostRunning
        ? msg(str`${name} との連携をオフにしました。変更を反映するには ${name} を再起動してください`, { id: 'notifications.daw.unlinked-restart' })
        : msg(str`${name} との連携をオフにしました`, { id: 'notifications.daw.unlinked' }));
    } catch (e) {
      const native = errorText(e);
      logWarn(`DAW 連携をオフにできませんでした (${h.id}): ${native}`);
      const text = noticeInWindow(native);
      notify.error(msg(str`${name} との連携をオフにできませんでした。${text}`, { id: 'notifications.daw.unlink-failed' }));
    } finally {
      await this.afterHostChange();
    }
  }

  private async afterHostChange(): Promise<void> {
    this.setBusy(false);
    await this.reload();
    emit(this, 'daw-config-changed');
  }

  // One save after another; each change is made to the newest stored object.
  private save(change: (p: DawPrefs) => DawPrefs, reload = false): Promise<void> {
    const run = this.saveQueue.then(async () => {
      const next = change(this.prefs);
      try {
        await dawSavePrefs(next);
        this.prefs = next;
        if (cache) cache = { ...cache, prefs: next };
        emit(this, 'daw-config-changed');
        if (reload) await this.reload();
      } catch (e) {
        const text = errorText(e);
        logWarn(`DAW 連携の設定を保存できませんでした: ${text}`);
        await this.reload();
        this.errorLine = () => msg(str`設定を保存できませんでした: ${text}`, { id: 'settings.daw.save-failed' });
      }
    });
    this.saveQueue = run;
    return run;
  }

  private setSendOption(patch: NonNullable<DawPrefs['sendOptions']>): Promise<void> {
    return this.save((p) => ({ ...p, sendOptions: { ...p.sendOptions, ...patch } }));
  }

  private saveStrip(): Promise<void> {
    const stripSilence = this.strip.draft();
    return this.save((p) => ({ ...p, stripSilence }));
  }

  private async pickCopyDir(): Promise<void> {
    try {
      const dir = await pickFolder(this.prefs.sendOptions?.copyDir ?? null);
      if (dir) await this.setSendOption({ copyDir: dir });
    } catch (e) {
      const text = errorText(e);
      logWarn(`フォルダを選べませんでした: ${text}`);
      this.errorLine = () => msg(str`フォルダを選択できませんでした: ${text}`, { id: 'settings.daw.pick-failed' });
    }
  }

  private openCopyDir(): void {
    const dir = this.prefs.sendOptions?.copyDir;
    if (!dir) return;
    openFolder(dir).catch((e) => {
      const text = errorText(e);
      logWarn(`DAW のコピー先フォルダを開けませんでした: ${text}`);
      notify.error(msg(str`DAW のコピー先フォルダを開けませんでした: ${text}`, { id: 'notifications.daw.copy-dir-open-failed' }));
    });
  }

  private resetCopyDir(): Promise<void> {
    return this.save((p) => {
      const { copyDir: _drop, ...rest } = p.sendOptions ?? {};
      return { ...p, sendOptions: rest };
    }, true);
  }

  private commitGap(input: HTMLInputElement): void {
    const c = checkNumber(this.gapText, GAP_BOUNDS);
    if (!c.ok) return;
    this.gapText = c.text;
    input.value = c.text;
    if (c.value !== (this.prefs.sendOptions?.gapS ?? 0)) void this.setSendOption({ gapS: c.value });
  }

  private resetStrip(): Promise<void> {
    this.strip.load(STRIP_DEFAULTS);
    this.askAgain = true;
    return this.save((p) => {
      const { stripSilence: _s, wholeSendDialog: _w, ...rest } = p;
      return rest;
    });
  }

  // Typed values not yet committed are kept when the tab closes.
  private saveDrafts(): void {
    const strip = this.strip.draft();
    const gap = checkNumber(this.gapText, GAP_BOUNDS);
    const stripChanged = this.strip.firstError() === '' && !stripEquals(strip, normaliseStrip(this.prefs.stripSilence));
    const gapChanged = gap.ok && gap.value !== (this.prefs.sendOptions?.gapS ?? 0);
    if (!stripChanged && !gapChanged) return;
    const next: DawPrefs = { ...this.prefs };
    if (stripChanged) next.stripSilence = strip;
    if (gapChanged && gap.ok) next.sendOptions = { ...next.sendOptions, gapS: gap.value };
    this.saveQueue = this.saveQueue.then(() => dawSavePrefs(next)).catch(notifySettingsSaveFailed);
  }

  private onGridKey = (e: KeyboardEvent) => {
    if (cycleFieldFocus(e, e.currentTarget as Element)) e.preventDefault();
  };

  override render() {
    const status = this.status;
    const hosts = status?.hosts ?? [];
    const installed = hosts.filter(installedHost);
    const target = installed.some((h) => h.id === status?.sendTarget) ? status!.sendTarget! : DAW_NO_SEND_TARGET;
    const opts = this.prefs.sendOptions ?? {};
    const b = this.busy;
    const gapError = numberError(msg('同じトラックでの間隔', { id: 'settings.daw.gap-v3' }), this.gapText, GAP_BOUNDS);
    const stripAtDefaults = this.askAgain && stripEquals(normaliseStrip(this.prefs.stripSilence), STRIP_DEFAULTS)
      && this.prefs.wholeSendDialog !== false;
    const toggle = (on: boolean, label: string, flip: () => void, disabled = b, title = '') =>
      html`<button class="btn toggle" aria-pressed=${on ? 'true' : 'false'} ?disabled=${disabled} title=${title} @click=${flip}>${label}</button>`;
    return html`<style>${stripFieldStyles.cssText}
      daw-settings-panel { display: flex; flex-direction: column; gap: 14px; }
      daw-settings-panel section { display: flex; flex-direction: column; gap: 6px; }
      daw-settings-panel h3 { margin: 0; }
      daw-settings-panel .desc { margin: 0; color: var(--fg-muted); font-size: 0.857rem; }
      daw-settings-panel .row { display: flex; align-items: center; gap: 8px; flex-wrap: wrap; align-self: stretch; }
      daw-settings-panel .hosts { display: flex; gap: 6px; flex-wrap: wrap; }
      daw-settings-panel input.path { flex: 1; min-width: 180px; padding: 3px 6px; background: var(--bg-input, var(--btn-bg)); color: var(--fg-primary); border: 1px solid var(--border); border-radius: 4px; font: inherit; }
      daw-settings-panel .err { color: var(--rec); font-size: 0.857rem; }
      daw-settings-panel .send-grid { display: grid; grid-template-columns: minmax(150px, auto) 1fr; gap: 6px 12px; align-items: center; }
      daw-settings-panel .btn { padding: 3px 10px; border-radius: 4px; border: 1px solid var(--border); background: var(--btn-bg); color: var(--fg-primary); cursor: pointer; font: inherit; }
      daw-settings-panel .btn:disabled { opacity: 0.5; cursor: default; }
      daw-settings-panel .btn.toggle[aria-pressed='true'] { background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg); }
    </style>
    ${this.errorLine ? html`<div class="err" role="alert">${wordedNow(this.errorLine)}</div>` : nothing}
    <section class="hosts-section">
      <h3>${msg('連携を有効にする', { id: 'settings.daw.hosts-heading-v2' })}</h3>
      ${status && !status.bundled
        ? html`<p class="desc">${msg('この Orvane には DAW 連携のコンポーネントが含まれていないため、オンにできません', { id: 'settings.daw.not-bundled' })}</p>`
        : nothing}
      <div class="hosts">${hosts.map((h) => {
        const on = installedHost(h);
        const dir = h.configDir ?? '';
        const title = on && dir ? msg(str`場所: ${dir}`, { id: 'settings.daw.host-location' }) : '';
        return html`<span data-host=${h.id}>${toggle(on, h.name, () => void (on ? this.uninstall(h) : this.install(h, 'install')),
          b || (!on && h.bundled === false), title)}</span>`;
      })}</div>
    </section>
    <section>
      <h3>${msg('コピー先フォルダ', { id: 'settings.daw.copy-dir-heading' })}</h3>
      <p class="desc">${msg('DAW に送信すると、ファイルはここにコピーされます', { id: 'settings.daw.copy-dir-desc-v2' })}</p>
      <div class="row">
        <input class="path copy-dir" readonly .value=${opts.copyDir ?? ''} placeholder=${msg('既定: DAW プロジェクトのフォルダ', { id: 'settings.daw.copy-dir-default-v4' })} />
        <button class="btn pick" ?disabled=${b} @click=${() => void this.pickCopyDir()}>...</button>
        <button class="btn open" ?disabled=${b || !opts.copyDir} @click=${() => this.openCopyDir()}>${msg('開く', { id: 'settings.daw.copy-dir-open' })}</button>
        <button class="btn reset-dir" ?disabled=${b || !opts.copyDir} @click=${() => void this.resetCopyDir()}>${msg('既定に戻す', { id: 'settings.daw.copy-dir-reset' })}</button>
      </div>
    </section>
    <section>
      <h3>${msg('送信設定', { id: 'settings.daw.send-heading' })}</h3>
      <div class="send-grid cycle" @keydown=${this.onGridKey}>
        <label>${msg('送信先の DAW', { id: 'settings.daw.send-target' })}</label>
        <select class="target" ?disabled=${b} @change=${(e: Event) => {
          const v = (e.target as HTMLSelectElement).value;
          if (v !== target) void this.save((p) => ({ ...p, sendTarget: v }), true);
        }}>
          <option value=${DAW_NO_SEND_TARGET} ?selected=${target === DAW_NO_SEND_TARGET}>${msg('なし', { id: 'settings.daw.send-target-none' })}</option>
          ${installed.length ? html`<option disabled>──────────</option>` : nothing}
          ${installed.map((h) => html`<option value=${h.id} ?selected=${target === h.id}>${h.name}</option>`)}
        </select>
        <label>${msg('複数ファイルの並べ方', { id: 'settings.daw.stack-v2' })}</label>
        <select class="stack" ?disabled=${b} @change=${(e: Event) => void this.setSendOption({ stack: (e.target as HTMLSelectElement).value as 'horizontal' | 'vertical' })}>
          <option value="horizontal" ?selected=${opts.stack !== 'vertical'}>${msg('同じトラックに並べる', { id: 'settings.daw.stack-horizontal' })}</option>
          <option value="vertical" ?selected=${opts.stack === 'vertical'}>${msg('ファイルごとにトラックを分ける', { id: 'settings.daw.stack-vertical' })}</option>
        </select>
        <label>${msg('同じトラックでの間隔', { id: 'settings.daw.gap-v3' })}</label>
        <span class="num-field"><input class="num gap ${gapError ? 'invalid' : ''}" inputmode="decimal" .value=${this.gapText} ?disabled=${b}
          @input=${(e: Event) => (this.gapText = (e.target as HTMLInputElement).value)}
          @change=${(e: Event) => this.commitGap(e.target as HTMLInputElement)} /><span class="unit">sec</span></span>
      </div>
      ${gapError ? html`<div class="field-error" role="alert">${gapError}</div>` : nothing}
      <div class="row">
        <span class="desc">${msg('送信後', { id: 'settings.daw.after-send' })}</span>
        ${toggle(opts.advanceCursor !== false, msg('カーソルを進める', { id: 'settings.daw.advance-cursor' }),
          () => void this.setSendOption({ advanceCursor: opts.advanceCursor === false }))}
        ${toggle(opts.focusReaper === true, msg('DAW を前面に出す', { id: 'settings.daw.focus-daw' }),
          () => void this.setSendOption({ focusReaper: opts.focusReaper !== true }))}
      </div>
    </section>
    <section>
      <h3>${msg('無音で分割', { id: 'settings.daw.strip-heading' })}</h3>
      <div class="cycle" @keydown=${this.onGridKey}>${this.strip.render(b, () => void this.saveStrip())}</div>
      <div class="row">
        ${toggle(this.askAgain, msg('送信するときに確認ダイアログを表示する', { id: 'daw.strip.confirm-dialog' }), () => {
          this.askAgain = !this.askAgain;
          const v = this.askAgain;
          void this.save((p) => ({ ...p, wholeSendDialog: v }));
        })}
        <button class="btn strip-reset" ?disabled=${b || stripAtDefaults} @click=${() => void this.resetStrip()}>
          ${msg('無音分割の設定をリセット', { id: 'daw.strip.reset' })}</button>
      </div>
    </section>`;
  }
}
customElements.define('daw-settings-panel', DawSettingsPanel);
