// Rebinding the keyboard actions and the two wheel gestures over waveforms.
// Changes take effect at once on the live model; the shell saves the layout
// on `shortcuts-changed`.
import { LitElement, css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { registerModal, unregisterModal } from '../core/modal';
import {
  ACTIONS, GESTURE_DEFAULTS, MouseBindings, Shortcuts, bindingText, isUnassignable, isVisible, recordBinding, sameBinding,
  sameGesture, sameModifiers, type Category, type GestureId, type WheelGesture,
} from '../core/shortcuts';
import { logWarn } from '../core/log';
import { actionLabel, categoryLabel } from './shortcut-labels';
import { modalElementOpen } from './modal-element';
import { OverlayPress } from './in-place-modal';
import { takeFocus } from './dialog-focus';

const CATEGORIES: Category[] = ['playback', 'speed', 'search', 'tab', 'collection', 'list', 'ui'];
const NOTICE_MS = 1600;

interface Capture {
  id: string;
  index: number; // -1 adds a binding
}

export class ShortcutSettingsDialog extends LitElement {
  static override properties = {
    activeTab: { state: true },
    capture: { state: true },
    notice: { state: true },
    mouseDraft: { state: true },
    version: { state: true },
  };
  declare activeTab: 'keyboard' | 'mouse';
  declare capture: Capture | null;
  declare notice: { id: string; text: string } | null;
  declare mouseDraft: Record<GestureId, WheelGesture>;
  declare version: number;
  shortcuts = new Shortcuts();
  mouse = new MouseBindings();
  private noticeTimer = 0;
  // A click on the backdrop ends a key capture first, else closes.
  private backdrop = new OverlayPress(() => (this.capture ? this.startCapture(null) : this.close()));

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.activeTab = 'keyboard';
    this.capture = null;
    this.notice = null;
    this.mouseDraft = { ...GESTURE_DEFAULTS };
    this.version = 0;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    registerModal();
    this.mouseDraft = this.mouse.current();
    window.addEventListener('keydown', this.onKey, true);
  }

  override firstUpdated(): void {
    void takeFocus(this);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.onKey, true);
    clearTimeout(this.noticeTimer);
    unregisterModal();
    super.disconnectedCallback();
  }

  private changed(): void {
    this.version++;
    emit(this, 'shortcuts-changed');
  }

  private showNotice(id: string, text: string): void {
    clearTimeout(this.noticeTimer);
    this.notice = { id, text };
    this.noticeTimer = window.setTimeout(() => (this.notice = null), NOTICE_MS);
  }

  private startCapture(c: Capture | null): void {
    clearTimeout(this.noticeTimer);
    this.notice = null;
    this.capture = c;
  }

  close(): void {
    this.startCapture(null);
    this.remove();
    this.dispatchEvent(new CustomEvent('dialog-closed', { bubbles: true, composed: true }));
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.isComposing || e.keyCode === 229 || modalElementOpen()) return;
    if (!this.capture) {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopImmediatePropagation();
        this.close();
      }
      return;
    }
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.key === 'Escape') {
      this.startCapture(null);
      return;
    }
    const b = recordBinding(e);
    if (!b) return;
    const { id, index } = this.capture;
    const list = this.shortcuts.bindings(id);
    if (list.some((x, i) => i !== index && sameBinding(x, b))) {
      this.startCapture(null);
      return;
    }
    if (isUnassignable(b)) {
      this.showNotice(id, msg('システムで予約されています', { id: 'shortcuts.dialog.reserved' }));
      return;
    }
    const owner = this.shortcuts.ownerOf(b, id);
    if (owner) {
      const label = actionLabel(owner);
      this.showNotice(id, msg(str`「${label}」と競合しています`, { id: 'shortcuts.dialog.conflict' }));
      return;
    }
    const next = [...list];
    if (index < 0) next.push(b);
    else next[index] = b;
    this.shortcuts.setBindings(id, next);
    this.startCapture(null);
    this.changed();
  };

  private removeBinding(id: string, index: number): void {
    this.shortcuts.setBindings(id, this.shortcuts.bindings(id).filter((_, i) => i !== index));
    this.changed();
  }

  private resetAction(id: string): void {
    this.startCapture(null);
    const owner = this.shortcuts.reset(id);
    if (owner) {
      const label = actionLabel(owner);
      this.showNotice(id, msg(str`「${label}」と競合しています`, { id: 'shortcuts.dialog.conflict' }));
      return;
    }
    this.changed();
  }

  private setGesture(id: GestureId, patch: Partial<WheelGesture>): void {
    this.mouseDraft = { ...this.mouseDraft, [id]: { ...this.mouseDraft[id], ...patch } };
    if (sameModifiers(this.mouseDraft.waveZoom, this.mouseDraft.waveScroll)) return;
    if (this.mouse.save(this.mouseDraft)) this.changed();
    else logWarn('mouse bindings refused by the model');
  }

  private resetAll(): void {
    this.startCapture(null);
    if (this.activeTab === 'mouse') {
      this.mouse.reset();
      this.mouseDraft = this.mouse.current();
    } else {
      this.shortcuts.resetAll();
    }
    this.changed();
  }

  private renderAction(id: string) {
    const list = this.shortcuts.bindings(id);
    const capturing = this.capture?.id === id ? this.capture.index : null;
    const notice = this.notice?.id === id ? this.notice.text : null;
    const waiting = html`<button class="chip capturing ${notice ? 'conflict' : ''}" @click=${() => this.startCapture(null)}>${notice ?? msg('キーを押してください', { id: 'shortcuts.dialog.pressKey' })}</button>`;
    return html`<div class="action" data-action=${id}>
      <span class="label">${actionLabel(id)}</span>
      <span class="chips">
        ${list.length === 0 && capturing === null ? html`<span class="none">${msg('なし', { id: 'shortcuts.dialog.none' })}</span>` : nothing}
        ${list.map((b, i) => capturing === i
          ? waiting
          : html`<span class="chip"><button class="key" title=${msg('クリックしてキーを変更', { id: 'shortcuts.dialog.clickToRebind' })}
              @click=${() => this.startCapture({ id, index: i })}>${bindingText(b)}</button><button class="x" @click=${() => this.removeBinding(id, i)}>×</button></span>`)}
        ${capturing === -1
          ? waiting
          : nothing}
        ${capturing === null && notice ? html`<span class="notice">${notice}</span>` : nothing}
      </span>
      <button class="add" title=${msg('キーを追加', { id: 'shortcuts.dialog.addBinding' })} aria-label=${msg('キーを追加', { id: 'shortcuts.dialog.addBinding' })}
        @click=${() => this.startCapture({ id, index: -1 })}>+</button>
      <button class="reset" ?disabled=${!this.shortcuts.isCustomised(id)} title=${msg('既定に戻す', { id: 'shortcuts.dialog.reset' })}
        aria-label=${msg('既定に戻す', { id: 'shortcuts.dialog.reset' })} @click=${() => this.resetAction(id)}>↺</button>
    </div>`;
  }

  private renderGesture(id: GestureId, label: string) {
    const g = this.mouseDraft[id];
    const clash = sameModifiers(this.mouseDraft.waveZoom, this.mouseDraft.waveScroll);
    // What each wheel direction does, as the buttons' tooltips.
    const tips = id === 'waveZoom'
      ? [msg('ホイールを上に回すと拡大', { id: 'shortcuts.mouse.zoom-normal-tip' }), msg('ホイールを上に回すと縮小', { id: 'shortcuts.mouse.zoom-reversed-tip' })]
      : [msg('ホイールを下に回すと右へスクロール', { id: 'shortcuts.mouse.scroll-normal-tip' }),
        msg('ホイールを下に回すと左へスクロール', { id: 'shortcuts.mouse.scroll-reversed-tip' })];
    const mod = (key: 'ctrlOrCmd' | 'shift' | 'alt', text: string) =>
      html`<button class="seg" aria-pressed=${g[key]} @click=${() => this.setGesture(id, { [key]: !g[key] })}>${text}</button>`;
    return html`<div class="action gesture" data-gesture=${id}>
      <span class="label">${label}</span>
      <span class="group ${clash ? 'clash' : ''}" aria-label=${msg('修飾キー', { id: 'shortcuts.mouse.modifiers' })}>
        ${mod('ctrlOrCmd', 'Ctrl')}${mod('shift', 'Shift')}${mod('alt', 'Alt')}
      </span>
      <span class="wheel">${msg('+ ホイール', { id: 'shortcuts.mouse.wheel' })}</span>
      <span class="group" aria-label=${msg('ホイールの向き', { id: 'shortcuts.mouse.direction' })}>
        <button class="seg" aria-pressed=${!g.reversed} title=${tips[0]}
          @click=${() => this.setGesture(id, { reversed: false })}>${msg('通常', { id: 'shortcuts.mouse.normal' })}</button>
        <button class="seg" aria-pressed=${g.reversed} title=${tips[1]}
          @click=${() => this.setGesture(id, { reversed: true })}>${msg('反転', { id: 'shortcuts.mouse.reversed' })}</button>
      </span>
      <button class="reset" ?disabled=${sameGesture(g, GESTURE_DEFAULTS[id])} title=${msg('既定に戻す', { id: 'shortcuts.dialog.reset' })}
        @click=${() => this.setGesture(id, GESTURE_DEFAULTS[id])}>↺</button>
    </div>`;
  }

  override render() {
    const zoom = msg('波形ズーム', { id: 'shortcuts.mouse.waveZoom' });
    const scroll = msg('波形スクロール', { id: 'shortcuts.mouse.waveScroll' });
    const clash = sameModifiers(this.mouseDraft.waveZoom, this.mouseDraft.waveScroll);
    return html`<div class="backdrop" @mousedown=${this.backdrop.down} @mouseup=${this.backdrop.up}>
      <div class="dialog" role="dialog" aria-modal="true">
        <header>
          <span class="tabs">
            <button class="tab" aria-pressed=${this.activeTab === 'keyboard'} @click=${() => { this.startCapture(null); this.activeTab = 'keyboard'; }}>
              ${msg('キーボード', { id: 'shortcuts.dialog.tab-keyboard' })}</button>
            <button class="tab" aria-pressed=${this.activeTab === 'mouse'} @click=${() => { this.startCapture(null); this.activeTab = 'mouse'; }}>
              ${msg('マウス', { id: 'shortcuts.dialog.tab-mouse' })}</button>
          </span>
          <button class="x" aria-label=${msg('閉じる', { id: 'shortcuts.dialog.close' })} @click=${() => this.close()}>×</button>
        </header>
        <div class="body">
          ${this.activeTab === 'keyboard'
            ? CATEGORIES.map((c) => {
                const ids = ACTIONS.filter((a) => a.category === c && isVisible(a.id)).map((a) => a.id);
                return ids.length ? html`<h3>${categoryLabel(c)}</h3>${ids.map((id) => this.renderAction(id))}` : nothing;
              })
            : html`<h3>${msg('トランスポート', { id: 'shortcuts.mouse.category.transport' })}</h3>
                ${this.renderGesture('waveZoom', zoom)}${this.renderGesture('waveScroll', scroll)}
                ${clash ? html`<p class="warning" role="alert">${msg(str`「${zoom}」と「${scroll}」が同じ修飾キーを使っています。どちらかを変更するまで変更は反映されません`, { id: 'shortcuts.mouse.conflict' })}</p>` : nothing}`}
        </div>
        <footer>
          <button @click=${() => this.resetAll()}>${msg('すべてリセット', { id: 'shortcuts.dialog.resetAll' })}</button>
          <button class="primary" @click=${() => this.close()}>${msg('閉じる', { id: 'shortcuts.dialog.close' })}</button>
        </footer>
      </div>
    </div>`;
  }

  static override styles = css`
    .backdrop { position: fixed; inset: 0; background: var(--overlay-modal); display: grid; place-items: center; z-index: 1500; }
    .dialog {
      width: calc(640px * var(--text-scale, 1)); max-width: calc(100vw - 40px); max-height: calc(100vh - 60px); display: flex; flex-direction: column;
      background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border-strong); border-radius: var(--radius-lg);
      box-shadow: 0 6px 24px var(--shadow-modal-strong); font-size: 0.857rem;
    }
    header, footer { display: flex; justify-content: space-between; align-items: center; padding: 10px 14px; gap: 8px; }
    footer { justify-content: flex-end; border-top: 1px solid var(--border); }
    .body { overflow: auto; padding: 0 14px 10px; }
    h3 { font-size: 0.786rem; color: var(--fg-section-heading); text-transform: uppercase; margin: 12px 0 4px; }
    .action { display: flex; align-items: center; gap: 8px; min-height: 30px; border-bottom: 1px solid var(--grid-line); }
    .label { width: calc(220px * var(--text-scale, 1)); flex: none; }
    /* A wheel gesture's controls wrap rather than run out of a narrow window. */
    .gesture { flex-wrap: wrap; padding: 3px 0; }
    .wheel { white-space: nowrap; }
    .chips { flex: 1; display: flex; flex-wrap: wrap; gap: 4px; align-items: center; }
    .chip { display: inline-flex; align-items: center; border: 1px solid var(--btn-border); border-radius: var(--radius-md); background: var(--btn-bg); }
    .chip button { border: none; background: none; color: var(--btn-fg); font: inherit; cursor: pointer; padding: 2px 6px; }
    .chip.capturing { padding: 2px 8px; color: var(--accent-bright); border-color: var(--accent); animation: pulse 1.2s ease-in-out infinite; font: inherit; cursor: pointer; }
    .chip.capturing.conflict { color: var(--fg-error); border-color: var(--rec); animation: none; }
    @keyframes pulse { 50% { opacity: 0.5; } }
    .none { color: var(--fg-dim); }
    .notice, .warning { color: var(--fg-error); }
    button { font: inherit; }
    .add, .reset, .seg, .tab, footer button, .x {
      border: 1px solid var(--btn-border); background: var(--btn-bg); color: var(--btn-fg); border-radius: var(--radius-md); cursor: pointer; padding: 2px 8px;
    }
    .x { border: none; background: none; font-size: 16px; }
    button:disabled { opacity: 0.4; cursor: default; }
    [aria-pressed='true'] { background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg); }
    .group { display: inline-flex; gap: 2px; }
    .group.clash .seg { border-color: var(--rec); }
    .primary { background: var(--accent); border-color: var(--accent); color: var(--fg-on-accent); }
  `;
}
customElements.define('shortcut-settings-dialog', ShortcutSettingsDialog);
