// The shell's side of the settings and UCS auto-tag dialogs: it hands the
// settings dialog the current preferences, stores and applies each change the
// dialog reports, and runs the confirmations of the destructive buttons.
import { html, type TemplateResult } from 'lit';
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import {
  clearAiRules, clearAllTags, clearCollections, listAudioDevices, setAiIntegrationEnabled, setCollectionOpsEnabled, setOpIndexEnabled,
  type AudioDevice,
} from '../bridge/settings-commands';
import { resetWindowSize, setAudioDevice } from '../bridge/window-commands';
import { afterPaint } from '../core/after-paint';
import { applyListRowScale, applyTextScale, applyTreeRowScale } from '../core/display-scale';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { applyThemePreference, type ThemePreference } from '../core/theme';
import { getLocale, switchLocale } from '../i18n/localization';
import { defaultLayout, isResettable, type Layout } from '../layout/schema';
import { confirmDialog } from './ov-confirm-dialog';
import type { SettingsDialog } from './settings-dialog';
import { takeFocus } from './dialog-focus';
import type { UcsAutotagDialog } from './ucs-autotag-dialog';
import { showDialog } from './show-dialog';
import type { AnchorBox } from './settings-model';
import type { OpIndexLabelMaps } from '../shell/ai-switches';
import type { AiRulesChange } from '../shell/ai-rules-change-controller';

// What the host needs of the application shell.
export interface SettingsShell extends HTMLElement {
  layout: Layout;
  setLayout(patch: Layout): void;
  requestUpdate(): void;
  readonly renderRoot: HTMLElement | DocumentFragment;
  readonly updateComplete: Promise<boolean>;
  // The window's own view of the AI-integration switch (the corner badge).
  readonly aiIntegration: { set(enabled: boolean): void };
  // An assistant's edit of the user rules waiting for the user.
  readonly aiRulesChange: { readonly change: AiRulesChange | null; resolve(revert: boolean): Promise<void>; refresh(): Promise<void> };
}

type ValueEvent<T> = CustomEvent<{ value: T }>;

// Layout keys whose change only needs storing.
const STORED: Record<string, string> = {
  'space-key-mode-changed': 'spaceKeyMode',
  'auto-play-trigger-changed': 'autoPlayTrigger',
  'continuous-interval-changed': 'continuousIntervalMs',
  'check-auto-open-changed': 'openCheckListOnCheck',
  'search-auto-activate-changed': 'activateResultListAfterSearch',
  'confirm-scratch-delete-changed': 'confirmScratchDelete',
  'tag-full-path-changed': 'tagFullPath',
};

// The open tabs stay as they are when the layout is reset.
const TABS = ['collectionTabs', 'pinnedTabs'];

// Both dialogs wait closed in the shell; their code loads when one first opens.
const loadSettingsDialog = () => import('./settings-dialog');
const loadUcsAutotagDialog = () => import('./ucs-autotag-dialog');

export class SettingsHost {
  open = false;
  anchor: AnchorBox | null = null;
  requestedTab: string | null = null;
  devices: AudioDevice[] = [];
  aiIntegrationEnabled = false;
  opIndexEnabled = false;
  collectionOpsEnabled = false;
  opLabels?: OpIndexLabelMaps;

  constructor(private readonly shell: SettingsShell, private readonly onClosed: () => void = () => {}) {}

  async openSettings(anchor: AnchorBox | null, tab: string | null = null): Promise<void> {
    await loadSettingsDialog();
    this.anchor = anchor;
    this.requestedTab = tab;
    this.open = true;
    this.shell.requestUpdate();
    try {
      this.devices = (await listAudioDevices()).map((d) => ({ id: d.id, name: d.name }));
    } catch {
      this.devices = [];
    }
    this.shell.requestUpdate();
  }

  // A dialog opened from the settings (shortcuts, licences) hands the focus
  // back to them when they are still open; false when they are not.
  refocus(): boolean {
    const dialog = this.shell.renderRoot.querySelector<SettingsDialog>('settings-dialog');
    if (!this.open || !dialog) return false;
    void takeFocus(dialog);
    return true;
  }

  private close = () => {
    this.open = false;
    this.shell.requestUpdate();
    this.onClosed();
  };

  openUcsAutotag(): void {
    void showDialog(loadUcsAutotagDialog, {
      kind: 'in-place', find: () => this.shell.renderRoot.querySelector<UcsAutotagDialog>('ucs-autotag-dialog'), open: (d) => d.openDialog(),
    });
  }

  private store(patch: Layout): void {
    this.shell.setLayout(patch);
  }

  private onStored = (e: Event) => {
    const key = STORED[e.type];
    if (key) this.store({ [key]: (e as ValueEvent<unknown>).detail.value });
  };

  private async setTheme(e: ValueEvent<ThemePreference>): Promise<void> {
    this.store({ theme: e.detail.value });
    await applyThemePreference(e.detail.value);
  }

  private async setLocale(e: ValueEvent<string>): Promise<void> {
    this.store({ locale: e.detail.value });
    await switchLocale(e.detail.value).catch((err) => logWarn(`locale: ${errorText(err)}`));
  }

  private setTextScale(e: ValueEvent<number>): void {
    this.store({ textScale: e.detail.value });
    applyTextScale(e.detail.value);
  }

  private setRowScale(e: ValueEvent<number>): void {
    this.store({ rowSpacingScale: e.detail.value });
    applyListRowScale(e.detail.value);
    applyTreeRowScale(e.detail.value);
  }

  private setDevice(e: ValueEvent<string | null>): void {
    this.store({ deviceId: e.detail.value });
    setAudioDevice(e.detail.value).catch((err) => logWarn(`set_audio_device: ${errorText(err)}`));
  }

  private async setAiIntegration(e: ValueEvent<boolean>): Promise<void> {
    const old = this.aiIntegrationEnabled;
    this.aiIntegrationEnabled = e.detail.value;
    this.shell.requestUpdate();
    try {
      await setAiIntegrationEnabled(e.detail.value);
      // The corner badge says whether AI integration is on.
      this.shell.aiIntegration.set(e.detail.value);
    } catch (err) {
      logWarn(`set_ai_integration_enabled: ${errorText(err)}`);
      this.aiIntegrationEnabled = old;
      this.shell.requestUpdate();
      notify.error(msg('AI 連携を切り替えられませんでした', { id: 'app-shell.ai-integration.toggle-failed' }));
    }
  }

  private async setAiSwitch(command: 'set_op_index_enabled' | 'set_collection_ops_enabled', value: boolean): Promise<void> {
    try {
      await (command === 'set_op_index_enabled' ? setOpIndexEnabled : setCollectionOpsEnabled)(value);
      if (command === 'set_op_index_enabled') this.opIndexEnabled = value;
      else this.collectionOpsEnabled = value;
    } catch (err) {
      logWarn(`${command}: ${errorText(err)}`);
      notify.error(msg('設定の保存に失敗しました', { id: 'app-shell.settings.save-failed' }));
    }
    this.shell.requestUpdate();
  }

  private async resetLayout(): Promise<void> {
    const ok = await confirmDialog({
      title: msg('レイアウトをリセット', { id: 'app-shell.reset-layout-confirm-title' }),
      message: msg('ウィンドウのレイアウトと表示設定を既定に戻しますか?', { id: 'app-shell.reset-layout-confirm' }),
      confirmText: msg('リセット', { id: 'app-shell.reset-layout-confirm-ok' }),
      danger: true,
    });
    if (!ok) return;
    this.close();
    const defaults = defaultLayout();
    const patch: Layout = {};
    for (const [key, value] of Object.entries(defaults)) if (isResettable(key) && !TABS.includes(key)) patch[key] = value;
    this.store(patch);
    applyTextScale(patch.textScale ?? this.shell.layout.textScale);
    applyListRowScale(patch.rowSpacingScale ?? this.shell.layout.rowSpacingScale);
    applyTreeRowScale(patch.rowSpacingScale ?? this.shell.layout.rowSpacingScale);
    // The window's size is part of the layout; a window that stays as it was is only logged.
    await resetWindowSize().catch((err) => logWarn(`reset_window_size: ${errorText(err)}`));
    await new Promise<void>((resolve) => afterPaint(resolve));
    await this.shell.updateComplete;
    (this.shell.renderRoot.querySelector('left-pane') as (Element & { applyDefaultTreeHeights?: () => void }) | null)?.applyDefaultTreeHeights?.();
  }

  // A danger confirmation, then the command; its failure is a toast.
  private async confirmAndRun(title: string, message: string, confirmText: string, command: () => Promise<void>,
    failure: (e: unknown) => string): Promise<boolean> {
    const ok = await confirmDialog({ title, message, confirmText, danger: true });
    if (!ok) return false;
    try {
      await command();
      return true;
    } catch (err) {
      notify.error(failure(err));
      return false;
    }
  }

  private clearTags(): void {
    void this.confirmAndRun(
      msg('すべてのタグを消去', { id: 'app-shell.dev.clear-tags-title' }),
      msg('すべてのタグを消去します。元に戻せません。', { id: 'app-shell.dev.clear-tags-message' }),
      msg('消去', { id: 'app-shell.dev.clear-tags-ok' }),
      clearAllTags,
      (e) => msg(str`タグを消去できませんでした: ${errorText(e)}`, { id: 'notifications.tags-clear-error' }),
    );
  }

  private clearCollections(): void {
    void this.confirmAndRun(
      msg('すべてのコレクションを消去', { id: 'app-shell.clear-collections-title' }),
      msg('すべてのコレクションとフォルダを消去します。元に戻せません。', { id: 'app-shell.clear-collections-message' }),
      msg('消去', { id: 'app-shell.clear-collections-ok' }),
      clearCollections,
      (e) => msg(str`リストをクリアできませんでした: ${errorText(e)}`, { id: 'notifications.collection-clear-error' }),
    );
  }

  private async clearAiRules(): Promise<void> {
    const done = await this.confirmAndRun(
      msg('ユーザールールを消去', { id: 'app-shell.clear-ai-rules-title' }),
      msg('AI エージェントが参照するユーザールールを消去します。元に戻せません。', { id: 'app-shell.clear-ai-rules-message' }),
      msg('消去', { id: 'app-shell.clear-ai-rules-ok' }),
      clearAiRules,
      (e) => msg(str`ユーザールールを消去できませんでした: ${errorText(e)}`, { id: 'app-shell.clear-ai-rules-error' }),
    );
    if (!done) return;
    notify.info(msg('ユーザールールを消去しました', { id: 'app-shell.clear-ai-rules-done' }));
    await this.shell.aiRulesChange.refresh();  // nothing is left to revert to
  }

  private async resolveRulesChange(revert: boolean): Promise<void> {
    try {
      await this.shell.aiRulesChange.resolve(revert);
      notify.info(revert
        ? msg('ユーザールールを変更前に戻しました', { id: 'app-shell.ai-rules-change-reverted' })
        : msg('AI エージェントによる変更を残しました', { id: 'app-shell.ai-rules-change-kept' }));
    } catch (err) {
      logWarn(`resolve_ai_rules_change: ${errorText(err)}`);
      notify.error(msg(str`ユーザールールを更新できませんでした: ${errorText(err)}`, { id: 'app-shell.ai-rules-change-failed' }));
    }
    this.shell.requestUpdate();
  }

  // The library tree owns clearing libraries (it confirms and reloads itself).
  private clearLibraries(): void {
    const tree = this.shell.renderRoot.querySelector('library-tree') as (Element & { clearAllLibraries?: () => unknown }) | null;
    if (tree?.clearAllLibraries) void tree.clearAllLibraries();
    else logWarn('clear-all-libraries: the library tree offers no clearing');
  }

  // Data the shell caches from before the run is stale now.
  private afterAutotag = () => {
    (this.shell.renderRoot.querySelector('detail-panel') as (Element & { clearDetailCache?: () => void }) | null)?.clearDetailCache?.();
  };

  render(): TemplateResult {
    const l = this.shell.layout;
    return html`<settings-dialog ?open=${this.open} .anchorRect=${this.anchor} .requestedTab=${this.requestedTab}
        .spaceKeyMode=${l.spaceKeyMode ?? 'alwaysPlay'} .autoPlayTrigger=${l.autoPlayTrigger ?? 'select'}
        .continuousIntervalMs=${Number(l.continuousIntervalMs ?? 100)} .openCheckOnCheck=${l.openCheckListOnCheck !== false}
        .activateResultListAfterSearch=${l.activateResultListAfterSearch !== false} .confirmScratchDelete=${l.confirmScratchDelete !== false}
        .devices=${this.devices} .deviceId=${typeof l.deviceId === 'string' && l.deviceId ? l.deviceId : null}
        .aiIntegrationEnabled=${this.aiIntegrationEnabled} .opIndexEnabled=${this.opIndexEnabled} .collectionOpsEnabled=${this.collectionOpsEnabled}
        .aiRulesChange=${this.shell.aiRulesChange.change}
        .tagFullPath=${l.tagFullPath === true} .theme=${l.theme ?? 'auto'} .locale=${String(l.locale ?? getLocale())}
        .textScale=${Number(l.textScale ?? 100)} .rowScale=${Number(l.rowSpacingScale ?? 100)}
        @space-key-mode-changed=${this.onStored} @auto-play-trigger-changed=${this.onStored} @continuous-interval-changed=${this.onStored}
        @check-auto-open-changed=${this.onStored} @search-auto-activate-changed=${this.onStored}
        @confirm-scratch-delete-changed=${this.onStored} @tag-full-path-changed=${this.onStored}
        @theme-changed=${(e: ValueEvent<ThemePreference>) => void this.setTheme(e)}
        @locale-changed=${(e: ValueEvent<string>) => void this.setLocale(e)}
        @text-scale-changed=${(e: ValueEvent<number>) => this.setTextScale(e)}
        @row-scale-changed=${(e: ValueEvent<number>) => this.setRowScale(e)}
        @device-changed=${(e: ValueEvent<string | null>) => this.setDevice(e)}
        @ai-integration-changed=${(e: ValueEvent<boolean>) => void this.setAiIntegration(e)}
        @op-index-changed=${(e: ValueEvent<boolean>) => void this.setAiSwitch('set_op_index_enabled', e.detail.value)}
        @collection-ops-changed=${(e: ValueEvent<boolean>) => void this.setAiSwitch('set_collection_ops_enabled', e.detail.value)}
        @reset-layout=${() => void this.resetLayout()}
        @clear-all-libraries=${() => this.clearLibraries()} @clear-all-tags=${() => this.clearTags()}
        @clear-all-collections=${() => this.clearCollections()} @clear-ai-rules=${() => void this.clearAiRules()}
        @ai-rules-change-resolved=${(e: ValueEvent<boolean>) => void this.resolveRulesChange(e.detail.value)}
        @dialog-closed=${this.close}></settings-dialog>
      <ucs-autotag-dialog @ucs-autotagged=${this.afterAutotag} @dialog-closed=${this.onClosed}></ucs-autotag-dialog>`;
  }
}
