// The top bar: tree switches, the search history buttons, the search box (slotted
// in by the shell), the keyword-pool, search-settings, format, detail, theme,
// settings and help buttons. It lays them out and reports what was asked; the
// shell decides. The layout it shows comes from the shell's layout context.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { ContextConsumer } from '@lit/context';
import { emit } from '../core/events';
import { FEATURES } from '../core/features';
import type { Layout } from '../layout/schema';
import type { MenuItem, OvMenu } from '../controls/ov-menu';
import { layoutContext } from './shell-context';
import '../controls/ov-menu';

export type HistoryDir = 'back' | 'forward';
export interface HistoryEntry {
  steps: number;
  label: string;
  // The entry's conditions as chips, in place of its label's text.
  content?: unknown;
}
type TreeKey = 'librariesVisible' | 'tagsVisible' | 'collectionsVisible';

const HISTORY_LONG_PRESS_MS = 450;
const HELP_PULSE_MS = 3000;

const rectOf = (e: Event) => (e.currentTarget as HTMLElement).getBoundingClientRect();

export class AppTopbar extends LitElement {
  static override properties = {
    canBack: { type: Boolean },
    canForward: { type: Boolean },
    configOpen: { type: Boolean },
    historyEntries: { attribute: false },
  };
  declare canBack: boolean;
  declare canForward: boolean;
  declare configOpen: boolean;
  // The history menu's entries that way, nearest first.
  declare historyEntries: (dir: HistoryDir) => HistoryEntry[];

  private readonly layoutCtx = new ContextConsumer(this, { context: layoutContext, subscribe: true });
  private pressTimer = 0;
  private longPress = false;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.canBack = false;
    this.canForward = false;
    this.configOpen = false;
    this.historyEntries = () => [];
  }

  private get layout(): Layout {
    return this.layoutCtx.value ?? {};
  }

  override disconnectedCallback(): void {
    clearTimeout(this.pressTimer);
    super.disconnectedCallback();
  }

  // The help button pulses for a moment, after the hint that speaks of it.
  highlightHelp(): void {
    const button = this.renderRoot.querySelector('.tb.help');
    if (!button) return;
    button.classList.add('pulse');
    window.setTimeout(() => button.classList.remove('pulse'), HELP_PULSE_MS);
  }

  private patch(patch: Layout): void {
    emit(this, 'topbar-layout-patch', patch);
  }

  // Holding a history button (or its context click) lists the entries that way.
  private historyPress(e: PointerEvent, dir: HistoryDir): void {
    if (e.button !== 0) return;
    clearTimeout(this.pressTimer);
    this.longPress = false;
    const button = e.currentTarget as HTMLElement;
    this.pressTimer = window.setTimeout(() => {
      this.longPress = true;
      this.openHistoryMenu(dir, button);
    }, HISTORY_LONG_PRESS_MS);
  }

  private historyClick(dir: HistoryDir): void {
    clearTimeout(this.pressTimer);
    if (this.longPress) {
      this.longPress = false;
      return;
    }
    emit(this, 'history-step', { dir });
  }

  private openHistoryMenu(dir: HistoryDir, button: HTMLElement): void {
    const entries = this.historyEntries(dir);
    if (entries.length === 0) return;
    const r = button.getBoundingClientRect();
    const items: MenuItem[] = entries.map((entry) => ({ id: `history:${entry.steps}`, label: entry.label, content: entry.content }));
    this.renderRoot.querySelector<OvMenu>('ov-menu.history')?.openAt(r.left, r.bottom + 2, items);
  }

  private treeToggle(key: TreeKey, glyph: string, aria: string, title: string) {
    const on = this.layout[key] !== false;
    return html`<button class="tb tree ${key}" aria-pressed=${on} aria-label=${aria} title=${title}
      @click=${() => this.patch({ [key]: !on })}>${glyph}</button>`;
  }

  private historyButton(dir: HistoryDir) {
    const back = dir === 'back';
    return html`<button class="tb ${dir}" ?disabled=${back ? !this.canBack : !this.canForward}
      aria-label=${back ? msg('検索履歴を戻る', { id: 'topbar.history-prev' }) : msg('検索履歴を進む', { id: 'topbar.history-next' })}
      title=${back ? msg('戻る (長押しまたは右クリックで一覧)', { id: 'topbar.history-prev-title' }) : msg('進む (長押しまたは右クリックで一覧)', { id: 'topbar.history-next-title' })}
      @pointerdown=${(e: PointerEvent) => this.historyPress(e, dir)}
      @pointerup=${() => clearTimeout(this.pressTimer)} @pointerleave=${() => clearTimeout(this.pressTimer)}
      @click=${() => this.historyClick(dir)}
      @contextmenu=${(e: MouseEvent) => {
        e.preventDefault();
        e.stopPropagation();
        this.openHistoryMenu(dir, e.currentTarget as HTMLElement);
      }}>${back ? '‹' : '›'}</button>`;
  }

  override render() {
    const l = this.layout;
    return html`<span class="brand">Orvane</span>
      ${this.treeToggle('librariesVisible', '▤', msg('ライブラリツリーを表示', { id: 'topbar.tree-libraries-aria' }), msg('ライブラリ', { id: 'topbar.tree-libraries-title' }))}
      ${FEATURES.tags ? this.treeToggle('tagsVisible', '#', msg('タグツリーを表示', { id: 'topbar.tree-tags-aria' }), msg('タグ', { id: 'topbar.tree-tags-title' })) : nothing}
      ${FEATURES.collections ? this.treeToggle('collectionsVisible', '★', msg('コレクションツリーを表示', { id: 'topbar.tree-collections-aria' }), msg('コレクション', { id: 'topbar.tree-collections-title' })) : nothing}
      <span class="sep"></span>
      ${this.historyButton('back')}${this.historyButton('forward')}
      <slot name="search"></slot>
      <button class="tb config" title=${msg('検索設定', { id: 'search-config.button-title' })}
        aria-label=${msg('検索設定 (検索対象と一致モード)', { id: 'search-config.button-aria' })} aria-haspopup="dialog" aria-expanded=${this.configOpen}
        @click=${(e: MouseEvent) => emit(this, 'search-config-toggle-requested', { rect: rectOf(e) })}>☰</button>
      ${FEATURES.recent
        ? html`<button class="tb recent" aria-pressed=${l.recentOn === true}
            title=${msg('よく使うキーワードを表示', { id: 'topbar.keyword-pool-toggle-title' })}
            aria-label=${msg('よく使うキーワードを表示', { id: 'topbar.keyword-pool-toggle-aria' })}
            @click=${() => this.patch({ recentOn: l.recentOn !== true })}>#</button>`
        : nothing}
      ${FEATURES.formatFilter
        ? html`<button class="tb format" aria-pressed=${l.formatOn === true}
            title=${msg('フォーマットフィルタを表示', { id: 'topbar.format-toggle-title' })}
            aria-label=${msg('フォーマットフィルタを表示', { id: 'topbar.format-toggle-aria' })} @click=${() => emit(this, 'format-bar-toggle')}>♒</button>`
        : nothing}
      <span class="sep"></span>
      <button class="tb detail" aria-pressed=${l.detailOn === true}
        title=${msg('詳細パネルを表示', { id: 'topbar.detail-toggle-title' })} aria-label=${msg('詳細パネルを表示', { id: 'topbar.detail-toggle-aria' })}
        @click=${() => this.patch({ detailOn: l.detailOn !== true })}>ⓘ</button>
      <button class="tb theme" title=${msg('テーマを切り替え', { id: 'topbar.theme-toggle' })}
        aria-label=${msg('テーマを切り替え', { id: 'topbar.theme-toggle' })} @click=${() => emit(this, 'theme-toggle')}>◐</button>
      <button class="tb settings" title=${msg('設定', { id: 'topbar.settings-title' })} aria-label=${msg('設定', { id: 'topbar.settings-aria' })}
        @click=${(e: MouseEvent) => emit(this, 'settings-open', { anchor: rectOf(e) })}>⚙</button>
      <button class="tb help" title=${msg('ユーザーガイド', { id: 'topbar.help-title' })}
        aria-label=${msg('ユーザーガイド', { id: 'topbar.help-aria' })} @click=${() => emit(this, 'help-open')}>?</button>
      <ov-menu class="history" aria-label=${msg('検索履歴', { id: 'app-shell.history.menu-aria' })}
        @menu-select=${(e: CustomEvent<{ id: string }>) => emit(this, 'history-go', { steps: Number(e.detail.id.replace('history:', '')) })}></ov-menu>`;
  }

  static override styles = css`
    /* Every button stays in reach down to the window's smallest width (600 px):
       the gaps are small, the search bar gives up its width first and the
       name goes where there is no room for it. */
    :host {
      flex: none; display: flex; align-items: center; gap: 4px; padding: 6px 8px; background: var(--bg-chrome);
      border-bottom: 1px solid var(--border);
    }
    .tb, .sep, .brand { flex: none; }
    .sep { margin: 0 4px; }
    .brand { font-weight: 700; letter-spacing: 0.02em; color: var(--fg-primary); margin-right: 8px; }
    @media (max-width: 760px) { .brand { display: none; } }
    .tb {
      background: var(--btn-bg); color: var(--fg-primary); border: 1px solid var(--border); border-radius: 4px;
      height: 28px; min-width: 28px; cursor: pointer;
    }
    .tb:disabled { opacity: 0.4; cursor: default; }
    .sep { width: 1px; height: 20px; background: var(--border-strong); }
    .tb[aria-pressed='true'] { background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg); }
    .tb.help.pulse { animation: help-pulse 0.8s ease-out 3; }
    @keyframes help-pulse { from { box-shadow: 0 0 0 0 var(--accent-bright); } to { box-shadow: 0 0 0 6px transparent; } }
    @media (prefers-reduced-motion: reduce) { .tb.help.pulse { animation: none; outline: 2px solid var(--accent-bright); } }
  `;
}
customElements.define('app-topbar', AppTopbar);
