// The confirmation before a split-at-silence send: the split parameters,
// whether to ask again next time, and Send. The shell opens it (or skips it
// when the user turned it off) through `sendWholeToDaw`.
import { LitElement, css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { logWarn } from '../core/log';
import { registerModal, unregisterModal } from '../core/modal';
import { notify } from '../core/notify';
import { dialogStyles } from './dialog-styles';
import { dawLoadPrefs, dawSavePrefs, type DawPrefs } from './daw-commands';
import { normaliseStrip, STRIP_DEFAULTS, stripEquals, type FileKey, type StripParams, type DawSendOptions } from './daw-model';
import { sendToDaw, type DawSendResult } from './daw-send';
import { cycleFieldFocus, StripEditor } from './daw-strip-fields';
import { stripFieldStyles } from './daw-styles';
import { wordedNow, type ShownText } from '../i18n/shown-text';

export const notifySettingsSaveFailed = (e: unknown) => {
  const text = errorText(e);
  logWarn(`DAW 連携の設定を保存できませんでした: ${text}`);
  notify.error(msg(str`DAW 連携の設定を保存できませんでした: ${text}`, { id: 'notifications.daw.settings-save-failed' }));
};

export class DawSendWholeDialog extends LitElement {
  static override properties = {
    open: { type: Boolean, reflect: true },
    count: { type: Number },
    hostName: { attribute: false },
    busy: { state: true },
    askAgain: { state: true },
    notice: { state: true },
  };
  declare open: boolean;
  declare count: number;
  declare hostName: string;
  declare busy: boolean;
  declare askAgain: boolean;
  // Worded again in the window's language of the moment at each drawing.
  declare notice: ShownText;
  private prefs: DawPrefs | null = null;
  private editor = new StripEditor(() => this.requestUpdate());
  private registered = false;
  private pressedOnOverlay = false;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.open = false;
    this.count = 0;
    this.hostName = '';
    this.busy = false;
    this.askAgain = true;
    this.notice = '';
  }

  override disconnectedCallback(): void {
    this.setRegistered(false);
    super.disconnectedCallback();
  }

  private setRegistered(on: boolean): void {
    if (on === this.registered) return;
    this.registered = on;
    if (on) {
      registerModal();
      window.addEventListener('keydown', this.onKey, true);
    } else {
      unregisterModal();
      window.removeEventListener('keydown', this.onKey, true);
    }
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('open')) {
      this.setRegistered(this.open && this.isConnected);
      if (this.open) void this.load();
    }
  }

  private async load(): Promise<void> {
    this.busy = true;
    this.notice = '';
    this.prefs = null;
    try {
      this.prefs = (await dawLoadPrefs()) ?? {};
      this.editor.load(normaliseStrip(this.prefs.stripSilence));
      this.askAgain = this.prefs.wholeSendDialog !== false;
    } catch (e) {
      const text = errorText(e);
      logWarn(`DAW 連携の設定を読めませんでした: ${text}`);
      this.editor.load(STRIP_DEFAULTS);
      this.askAgain = true;
      this.notice = () => msg(str`設定を読めなかったため、既定値を表示しています: ${text}`, { id: 'daw.whole.load-failed' });
    }
    this.busy = false;
    await this.updateComplete;
    this.renderRoot.querySelector<HTMLButtonElement>('.send')?.focus();
  }

  private get atDefaults(): boolean {
    return this.askAgain && stripEquals(this.editor.draft(), STRIP_DEFAULTS) && this.editor.firstError() === '';
  }

  private reset(): void {
    this.editor.load(STRIP_DEFAULTS);
    this.askAgain = true;
    this.requestUpdate();
  }

  private async send(): Promise<void> {
    if (this.busy || this.editor.firstError()) return;
    const stripSilence: StripParams = this.editor.draft();
    if (this.prefs) {
      this.busy = true;
      try {
        await dawSavePrefs({ ...this.prefs, stripSilence, wholeSendDialog: this.askAgain });
      } catch (e) {
        notifySettingsSaveFailed(e);
      }
      this.busy = false;
    }
    emit(this, 'daw-send-whole-confirm', { stripSilence });
  }

  private requestClose(): void {
    if (!this.busy) emit(this, 'close-requested');
  }

  private onKey = (e: KeyboardEvent) => {
    if (!this.open || e.isComposing || e.keyCode === 229) return;
    let taken = true;
    if (e.key === 'Escape') this.requestClose();
    else if (e.key === 'Enter') {
      const target = e.composedPath()[0] as Element | undefined;
      if (target?.tagName === 'BUTTON' || target?.tagName === 'SUMMARY') return;
      void this.send();
    } else taken = cycleFieldFocus(e, this.renderRoot as ShadowRoot);
    if (taken) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  };

  override render() {
    if (!this.open) return nothing;
    const host = this.hostName || 'DAW';
    const count = formatCount(this.count);
    const invalid = this.editor.firstError() !== '';
    return html`<div class="overlay" @mousedown=${(e: MouseEvent) => (this.pressedOnOverlay = e.target === e.currentTarget)}
      @mouseup=${(e: MouseEvent) => {
        if (this.pressedOnOverlay && e.target === e.currentTarget) this.requestClose();
        this.pressedOnOverlay = false;
      }}>
      <div class="dialog" role="dialog" aria-modal="true">
        <header><h2>${msg(str`無音で分割して送信 : ${host} (${count})`, { id: 'daw.whole.title-v2' })}</h2></header>
        ${this.notice ? html`<p class="notice">${wordedNow(this.notice)}</p>` : nothing}
        <div class="cycle">${this.editor.render(this.busy)}</div>
        <label class="check"><input type="checkbox" class="ask" .checked=${this.askAgain} ?disabled=${this.busy}
          @change=${(e: Event) => (this.askAgain = (e.target as HTMLInputElement).checked)} />
          ${msg('送信するときに確認ダイアログを表示する', { id: 'daw.strip.confirm-dialog' })}</label>
        <div><button class="btn reset" ?disabled=${this.busy || this.atDefaults} @click=${() => this.reset()}>
          ${msg('無音分割の設定をリセット', { id: 'daw.strip.reset' })}</button></div>
        <footer>
          <button class="btn cancel" ?disabled=${this.busy} @click=${() => this.requestClose()}>${msg('キャンセル', { id: 'dialog.cancel' })}</button>
          <button class="btn primary send" ?disabled=${this.busy || invalid} @click=${() => void this.send()}>${msg('送信', { id: 'daw.whole.send' })}</button>
        </footer>
      </div>
    </div>`;
  }

  static override styles = [dialogStyles, stripFieldStyles, css`
    .dialog { width: 480px; }
    .notice { margin: 0; color: var(--fg-muted); font-size: 0.857rem; }
    label.check { flex-direction: row; align-items: center; gap: 6px; }
  `];
}
customElements.define('daw-send-whole-dialog', DawSendWholeDialog);

// A split-at-silence send as the shell asks for it: with the confirmation
// unless the user turned it off (then without parameters: the program uses
// the stored ones).
export async function sendWholeToDaw(items: readonly FileKey[], speedPercent: number, hostName: string,
  options: Omit<DawSendOptions, 'whole' | 'stripSilence'> = {}): Promise<DawSendResult> {
  if (items.length === 0) return 'skipped';
  let ask = true;
  try {
    ask = (await dawLoadPrefs())?.wholeSendDialog !== false;
  } catch (e) {
    logWarn(`DAW 連携の設定を読めませんでした: ${errorText(e)}`);
  }
  if (!ask) return sendToDaw(items, speedPercent, { ...options, whole: true });
  const dialog = document.createElement('daw-send-whole-dialog') as DawSendWholeDialog;
  dialog.count = items.length;
  dialog.hostName = hostName;
  const chosen = await new Promise<StripParams | null>((resolve) => {
    dialog.addEventListener('daw-send-whole-confirm', (e) => resolve((e as CustomEvent<{ stripSilence: StripParams }>).detail.stripSilence));
    dialog.addEventListener('close-requested', () => resolve(null));
    document.body.appendChild(dialog);
    dialog.open = true;
  });
  dialog.remove();
  if (!chosen) return 'skipped';
  return sendToDaw(items, speedPercent, { ...options, whole: true, stripSilence: chosen });
}
