// The smart collection editor: name, search criteria (keyword, library and
// folder scope, tags, fields, tag mode), filter rules with templates, and a
// live count of what the definition matches. Creates a smart collection or
// changes the rules of one.
import { css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { byCount } from '../i18n/plural';
import { errorText } from '../bridge/bridge';
import { renameCollectionNode } from '../bridge/collection-commands';
import { getFolderTree, getOrganizingTree } from '../bridge/library-commands';
import { createSmartCollection, loadSmartTemplates, saveSmartTemplates, smartQueryPreview, updateSmartQuery } from '../bridge/smart-commands';
import { getTagTree } from '../bridge/tag-commands';
import { listLibraries, type LibraryInfo } from '../bridge/commands';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { Shortcuts } from '../core/shortcuts';
import { ModalElement, openModal } from '../dialogs/modal-element';
import { dialogStyles } from '../dialogs/dialog-styles';
import { inputDialog } from '../dialogs/ov-input-dialog';
import '../menus/ov-context-menu';
import { scopeChipItems, tagChipItems, type ScopeLookup } from '../search/chip-items';
import { scopeKey as scopeRefKey } from '../search/search-model';
import '../search/scope-chips';
import '../search/tag-chips';
import type { MenuItem, OvContextMenu } from '../menus/ov-context-menu';
import { dedupeName, nameKey } from '../core/names';
import {
  BUILTIN_TEMPLATES, buildSmartQueryJson, conditionFromDraft, defaultDraft, draftFromCondition, fieldDef, isNonEmptyInit,
  newUserTemplateId, operatorLabel, parseUserTemplates, previewLabel, sortedUserTemplates, SMART_FIELDS, withDateMode, withEdit,
  withOperator, type SmartCondition, type SmartEditorInit, type SmartOperator, type SmartRuleDraft, type UserTemplate,
} from './smart-rules';
import {
  resolveScope, scopeAxes, toggleScopeRef, toggleTag, type FolderNode, type OrganizingFolder, type ScopeRef, type TagNode,
} from './smart-scope';
import { folderItems, tagItems, type ScopePicks } from './scope-picker-items';

export interface SmartEditorOptions {
  mode: 'create' | 'edit';
  listId?: number | null;
  parentFolderId?: number | null;
  initialName: string;
  initial: SmartEditorInit;
  // The names of the other collections, as `nameKey` gives them.
  existingNameKeys: string[];
  shortcuts?: Shortcuts;
  // Tag chips show each tag's whole path, as the window does when it shows full tag paths.
  tagFullPath?: boolean;
}

export interface SmartEditorResult {
  saved: boolean;
  listId: number | null;
}

export const PREVIEW_DELAY_MS = 400;
const FIELD_TOGGLES = ['folderPath', 'title', 'artist', 'description', 'genre', 'ucs'] as const;
type FieldName = 'fileName' | (typeof FIELD_TOGGLES)[number];

export class OvSmartEditorDialog extends ModalElement<SmartEditorResult> {
  static override properties = {
    options: { attribute: false },
    name: { state: true },
    query: { state: true },
    scopeRefs: { state: true },
    tagIds: { state: true },
    tagMode: { state: true },
    matchMode: { state: true },
    drafts: { state: true },
    fields: { state: true },
    libraries: { state: true },
    tagTree: { state: true },
    userTemplates: { state: true },
    previewCount: { state: true },
    previewIdle: { state: true },
    previewBroken: { state: true },
    previewRefsMissing: { state: true },
    saving: { state: true },
    openMenuKind: { state: true },
  };
  declare options: SmartEditorOptions;
  declare name: string;
  declare query: string;
  declare scopeRefs: ScopeRef[];
  declare tagIds: number[];
  declare tagMode: 'AND' | 'OR';
  declare matchMode: 'all' | 'any';
  declare drafts: SmartRuleDraft[];
  declare fields: Record<FieldName, boolean>;
  declare libraries: LibraryInfo[];
  declare tagTree: TagNode[];
  declare userTemplates: UserTemplate[];
  declare previewCount: number | null;
  declare previewIdle: boolean;
  declare previewBroken: boolean;
  declare previewRefsMissing: boolean;
  declare saving: boolean;
  declare openMenuKind: 'scope' | 'template' | null;

  private organizing: OrganizingFolder[] = [];
  private folderTrees = new Map<number, FolderNode[]>();
  private unresolvedDirIds: number[] = [];
  private scopeResolved = false;
  private previewSeq = 0;
  private previewTimer = 0;
  private menuAnchor = { x: 0, y: 0 };

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.options = { mode: 'create', initialName: '', initial: { query: '', libraryIds: [], scopeDirIds: [], scopeFolderIds: [], tagIds: [], tagMode: 'OR', matchMode: 'all', conditions: [] }, existingNameKeys: [] };
    this.name = '';
    this.query = '';
    this.scopeRefs = [];
    this.tagIds = [];
    this.tagMode = 'OR';
    this.matchMode = 'all';
    this.drafts = [];
    this.fields = { fileName: true, folderPath: false, title: true, artist: true, description: true, genre: true, ucs: true };
    this.libraries = [];
    this.tagTree = [];
    this.userTemplates = [];
    this.previewCount = null;
    this.previewIdle = false;
    this.previewBroken = false;
    this.previewRefsMissing = false;
    this.saving = false;
    this.openMenuKind = null;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    const i = this.options.initial;
    this.name = this.options.initialName;
    this.query = i.query;
    this.tagIds = [...i.tagIds];
    this.tagMode = i.tagMode;
    this.matchMode = i.matchMode;
    this.drafts = i.conditions.map(draftFromCondition);
    const sf = i.searchFields ?? {};
    this.fields = {
      fileName: true,
      folderPath: sf.folderPath === true,
      ...Object.fromEntries(FIELD_TOGGLES.filter((f) => f !== 'folderPath').map((f) => [f, sf[f] !== false])),
    } as Record<FieldName, boolean>;
    void this.loadScopeChoices();
    void this.loadTags();
    void this.loadTemplates();
    this.schedulePreview(0);
  }

  override disconnectedCallback(): void {
    clearTimeout(this.previewTimer);
    super.disconnectedCallback();
  }

  override firstUpdated(): void {
    this.renderRoot.querySelector<HTMLInputElement>('input[type=text]')?.focus();
  }

  // ---- loading ----

  private async loadScopeChoices(): Promise<void> {
    try {
      const [libs, org] = await Promise.all([listLibraries(), getOrganizingTree<OrganizingFolder>()]);
      this.organizing = org ?? [];
      await Promise.all((libs ?? []).map(async (l) => {
        try {
          this.folderTrees.set(l.id, (await getFolderTree<FolderNode>(l.id)) ?? []);
        } catch (e) {
          this.folderTrees.set(l.id, []);
          logWarn(`スマートコレクションエディタ: フォルダ木の取得に失敗 (library_id=${l.id}): ${errorText(e)}`);
        }
      }));
      this.libraries = libs ?? [];
      const i = this.options.initial;
      const r = resolveScope(i.libraryIds, i.scopeDirIds, i.scopeFolderIds, this.folderTrees);
      this.scopeRefs = r.refs;
      this.unresolvedDirIds = r.unresolvedDirIds;
      this.scopeResolved = true;
      // The chips' colours over every folder are worked out now, with the
      // trees, so that the first choice in the picker draws only its rows.
      this.scopeChips();
      this.refreshOpenMenu();
    } catch (e) {
      logWarn(`スマートコレクションエディタ: ライブラリ一覧の取得に失敗 (選択肢は空のまま): ${errorText(e)}`);
    }
  }

  private async loadTags(): Promise<void> {
    try {
      this.tagTree = (await getTagTree<TagNode>()) ?? [];
      this.refreshOpenMenu();
    } catch (e) {
      logWarn(`スマートコレクションエディタ: タグツリーの取得に失敗 (選択肢は空のまま): ${errorText(e)}`);
    }
  }

  private async loadTemplates(): Promise<void> {
    try {
      this.userTemplates = parseUserTemplates(await loadSmartTemplates());
    } catch (e) {
      logWarn(`スマートコレクションエディタ: ユーザーテンプレートの読み込みに失敗: ${errorText(e)}`);
    }
  }

  // ---- state to query ----

  private currentInit(): SmartEditorInit {
    const i = this.options.initial;
    const axes = this.scopeResolved
      ? scopeAxes(this.scopeRefs, this.unresolvedDirIds)
      : { libraryIds: i.libraryIds, scopeDirIds: i.scopeDirIds, scopeFolderIds: i.scopeFolderIds };
    const conditions: SmartCondition[] = [];
    for (const d of this.drafts) {
      const r = conditionFromDraft(d);
      if (r.ok) conditions.push(r.condition);
    }
    return {
      query: this.query, ...axes, tagIds: this.tagIds, tagMode: this.tagMode, matchMode: this.matchMode, conditions,
      ...(i.residualFormatFilters ? { residualFormatFilters: i.residualFormatFilters } : {}),
      searchFields: { ...this.fields },
      ...(i.sort ? { sort: i.sort } : {}),
    };
  }

  private get queryJson(): string {
    return JSON.stringify(buildSmartQueryJson(this.currentInit()));
  }

  private get allDraftsValid(): boolean {
    return this.drafts.every((d) => conditionFromDraft(d).ok);
  }

  private get nameError(): string {
    const t = this.name.trim();
    if (!t) return msg('名前を入力してください', { id: 'smart-editor.error.name-empty' });
    const own = this.options.mode === 'edit' ? nameKey(this.options.initialName) : null;
    const key = nameKey(t);
    if (key !== own && this.options.existingNameKeys.includes(key)) {
      return msg('同じ名前のコレクションがすでにあります', { id: 'smart-editor.error.name-dup' });
    }
    return '';
  }

  private get savable(): boolean {
    return !this.saving && !this.nameError && this.query.trim() !== '' && this.allDraftsValid && isNonEmptyInit(this.currentInit());
  }

  // ---- preview ----

  private changed(): void {
    this.schedulePreview(PREVIEW_DELAY_MS);
  }

  private schedulePreview(delay: number): void {
    const seq = ++this.previewSeq;
    clearTimeout(this.previewTimer);
    this.previewTimer = window.setTimeout(() => void this.runPreview(seq), delay);
  }

  private async runPreview(seq: number): Promise<void> {
    this.previewRefsMissing = false;
    if (!this.allDraftsValid) {
      [this.previewCount, this.previewBroken, this.previewIdle] = [null, true, false];
      return;
    }
    if (!this.query.trim()) {
      [this.previewCount, this.previewBroken, this.previewIdle] = [null, false, true];
      return;
    }
    [this.previewCount, this.previewBroken, this.previewIdle] = [null, false, false];
    try {
      const r = await smartQueryPreview(this.queryJson);
      if (seq !== this.previewSeq) return;
      this.previewCount = r?.count ?? 0;
      this.previewBroken = r?.broken === true;
      this.previewRefsMissing = r?.refsBroken === true;
    } catch {
      if (seq === this.previewSeq) this.previewBroken = true;
    }
  }

  private get previewText(): string {
    if (this.previewIdle) return msg('ヒット: -', { id: 'smart-editor.preview-idle' });
    return previewLabel(this.previewCount, this.previewBroken, this.previewRefsMissing);
  }

  // ---- saving ----

  private async save(): Promise<void> {
    if (!this.savable) return;
    this.saving = true;
    const name = this.name.trim();
    try {
      if (this.options.mode === 'create') {
        const id = await createSmartCollection(name, this.options.parentFolderId ?? null, this.queryJson);
        this.answer({ saved: true, listId: typeof id === 'number' ? id : null });
        return;
      }
      const listId = this.options.listId;
      if (listId === null || listId === undefined) throw new Error('no smart collection to save');
      if (name !== this.options.initialName) await renameCollectionNode('collection', listId, name);
      await updateSmartQuery(listId, this.queryJson);
      this.answer({ saved: true, listId });
    } catch (e) {
      notify.error(msg(str`スマートコレクションを保存できませんでした: ${errorText(e)}`, { id: 'smart-editor.save-error' }));
      this.saving = false;
    }
  }

  // ---- rules ----

  private setDraft(i: number, d: SmartRuleDraft): void {
    this.drafts = this.drafts.map((x, k) => (k === i ? d : x));
    this.changed();
  }

  private addRule(): void {
    this.drafts = [...this.drafts, defaultDraft(SMART_FIELDS[0]!.field)];
    this.changed();
  }

  private removeRule(i: number): void {
    this.drafts = this.drafts.filter((_, k) => k !== i);
    this.changed();
  }

  private applyTemplate(matchMode: 'all' | 'any', conditions: SmartCondition[]): void {
    this.matchMode = matchMode;
    this.drafts = conditions.map(draftFromCondition);
    this.changed();
  }

  // ---- menus ----

  private get menu(): OvContextMenu | null {
    return this.renderRoot.querySelector('ov-context-menu');
  }

  private openMenuAt(kind: 'scope' | 'template', e: Event): void {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    this.menuAnchor = { x: r.left, y: r.bottom + 4 };
    this.openMenuKind = kind;
    this.menu?.show(this.menuItems(kind), this.menuAnchor.x, this.menuAnchor.y);
  }

  private refreshOpenMenu(): void {
    if (this.openMenuKind && this.menu?.open) this.menu.show(this.menuItems(this.openMenuKind), this.menuAnchor.x, this.menuAnchor.y);
  }

  private menuItems(kind: 'scope' | 'template'): MenuItem[] {
    return kind === 'scope' ? this.scopeMenu() : this.templateMenu();
  }

  private scopeMenu(): MenuItem[] {
    // Read as each row is drawn: a toggle draws the rows in view again, the levels stay as made.
    const picks: ScopePicks = {
      isChosen: (kind, id) => this.scopeRefs.some((x) => x.kind === kind && x.id === id),
      toggle: (r) => {
        this.scopeRefs = toggleScopeRef(this.scopeRefs, r, this.folderTrees);
        this.changed();
        this.menu?.redraw();
      },
      isTagChosen: (id) => this.tagIds.includes(id),
      toggleTag: (id) => {
        this.tagIds = toggleTag(this.tagIds, id, this.tagTree);
        this.changed();
        this.menu?.redraw();
      },
    };
    // The library tree's own nesting, as the tags below: a library or folder
    // with subfolders opens them as its submenu, so no level holds more than
    // one of the tree's (a folder of 45,000 subfolders opens that one level).
    // Each level is made when the menu comes to it, and once.
    const libs: MenuItem[] = [];
    for (const l of this.libraries) {
      const ref: ScopeRef = { kind: 'lib', id: l.id, libraryId: l.id };
      const top = this.folderTrees.get(l.id) ?? [];
      libs.push({ label: l.name, isChecked: () => picks.isChosen('lib', l.id), keepOpen: true, action: () => picks.toggle(ref),
        lazySubmenu: top.length ? () => folderItems(picks, top, l.id) : undefined });
    }
    for (const f of this.organizing) {
      const ref: ScopeRef = { kind: 'org', id: f.id, libraryId: null };
      libs.push({ label: f.name, isChecked: () => picks.isChosen('org', f.id), keepOpen: true, action: () => picks.toggle(ref),
        separatorBefore: libs.length > 0 && f === this.organizing[0] });
    }
    // The tag tree's own nesting: a tag with children opens them as its submenu, so no level holds more than one of the tree's.
    const tags = tagItems(picks, this.tagTree);
    return [
      { label: msg('ライブラリ', { id: 'app-shell.scope.libraries' }), disabled: !libs.length, submenu: libs },
      { label: msg('タグ', { id: 'app-shell.scope.tags' }), disabled: !tags.length, submenu: tags },
    ];
  }

  private templateMenu(): MenuItem[] {
    const items: MenuItem[] = BUILTIN_TEMPLATES.map((t) => ({ label: t.label(), testid: `dlg-tpl:${t.id}`, action: () => this.applyTemplate(t.matchMode, t.conditions) }));
    sortedUserTemplates(this.userTemplates).forEach((t, i) => items.push({
      label: t.name, testid: `dlg-utpl:${t.id}`, separatorBefore: i === 0, action: () => this.applyTemplate(t.matchMode, t.conditions),
      submenu: [
        { label: msg('名前を変更...', { id: 'smart-editor.template.rename' }), testid: `dlg-utpl-ren:${t.id}`, action: () => void this.renameTemplate(t) },
        { label: msg('削除', { id: 'smart-editor.template.delete' }), testid: `dlg-utpl-del:${t.id}`, action: () => void this.deleteTemplate(t) },
      ],
    }));
    items.push({ label: msg('現在のルールをテンプレートとして保存...', { id: 'smart-editor.template.save-current' }), testid: 'dlg-tpl-save',
      separatorBefore: true, disabled: !this.drafts.length || !this.allDraftsValid, action: () => void this.saveAsTemplate() });
    return items;
  }

  private takenTemplateNames(except: string | null): Set<string> {
    return new Set([...BUILTIN_TEMPLATES.map((t) => t.label()), ...this.userTemplates.filter((t) => t.id !== except).map((t) => t.name)]
      .map(nameKey));
  }

  private templateNameCheck(taken: Set<string>) {
    return (text: string) => {
      if (!text.trim()) return msg('名前を入力してください', { id: 'smart-editor.template.name-required' });
      return taken.has(nameKey(text)) ? msg('同じ名前のテンプレートがすでにあります', { id: 'smart-editor.template.name-dup' }) : '';
    };
  }

  private async storeTemplates(): Promise<void> {
    try {
      await saveSmartTemplates(JSON.stringify(this.userTemplates));
    } catch (e) {
      notify.error(msg(str`テンプレートを保存できませんでした: ${errorText(e)}`, { id: 'smart-editor.template.persist-error' }));
    }
  }

  private async saveAsTemplate(): Promise<void> {
    const taken = this.takenTemplateNames(null);
    const name = await inputDialog({
      title: msg('テンプレートとして保存', { id: 'smart-editor.template.save-title' }),
      message: msg('ルール一覧と一致条件をまとめて保存します', { id: 'smart-editor.template.save-message' }),
      initialValue: dedupeName(msg('新しいテンプレート', { id: 'smart-editor.template.default-name' }), taken),
      validate: this.templateNameCheck(taken),
    });
    if (!name) return;
    const conditions = this.drafts.map(conditionFromDraft).flatMap((r) => (r.ok ? [r.condition] : []));
    this.userTemplates = [...this.userTemplates, { id: newUserTemplateId(), name, matchMode: this.matchMode, conditions, updatedAt: Date.now() }];
    await this.storeTemplates();
    notify.info(msg(str`テンプレート「${name}」を保存しました`, { id: 'smart-editor.template.saved' }));
  }

  private async renameTemplate(t: UserTemplate): Promise<void> {
    const name = await inputDialog({
      title: msg('テンプレート名を変更', { id: 'smart-editor.template.rename-title' }),
      initialValue: t.name,
      validate: this.templateNameCheck(this.takenTemplateNames(t.id)),
    });
    if (!name || name === t.name) return;
    this.userTemplates = this.userTemplates.map((x) => (x.id === t.id ? { ...x, name, updatedAt: Date.now() } : x));
    await this.storeTemplates();
  }

  private async deleteTemplate(t: UserTemplate): Promise<void> {
    this.userTemplates = this.userTemplates.filter((x) => x.id !== t.id);
    await this.storeTemplates();
    notify.info(msg(str`テンプレート「${t.name}」を削除しました`, { id: 'smart-editor.template.deleted' }));
  }

  // ---- keyboard ----

  protected onKey(e: KeyboardEvent): boolean {
    if (document.querySelector('ov-input-dialog')) return false;
    const target = e.composedPath()[0] as HTMLElement | undefined;
    if (e.key === 'Escape') {
      if (target?.tagName === 'SELECT') return false;
      if (this.menu?.open) this.menu.close();
      else this.answer({ saved: false, listId: null });
      return true;
    }
    const action = (this.options.shortcuts ?? new Shortcuts()).findAction(e);
    if (action === 'clearSearch') {
      this.clearSearch();
      return true;
    }
    if (action === 'focusSearch') {
      const kw = this.renderRoot.querySelector<HTMLInputElement>('.keyword');
      kw?.focus();
      kw?.select();
      return true;
    }
    return false;
  }

  private clearSearch(): void {
    this.query = '';
    this.scopeRefs = [];
    this.tagIds = [];
    this.changed();
  }

  private onKeywordKey(e: KeyboardEvent): void {
    if (e.key !== 'Backspace' || e.isComposing || this.query !== '') return;
    if (this.tagIds.length) this.tagIds = this.tagIds.slice(0, -1);
    else if (this.scopeRefs.length) this.scopeRefs = this.scopeRefs.slice(0, -1);
    else return;
    this.changed();
  }

  // ---- rendering ----

  // The chosen references and tags as the shared chips: a gone node shows "Unknown", broken.
  // The libraries as the chips look them up, made once per list of libraries
  // (which comes after every folder tree): the chips' colours are then worked
  // out once, not at every toggle.
  private chipLibraries: { from: LibraryInfo[]; libraries: ScopeLookup['libraries'] } | null = null;

  private scopeChips() {
    const unknown = msg('不明', { id: 'smart-editor.ref-unknown' });
    if (this.chipLibraries?.from !== this.libraries) {
      const libraries = this.libraries.map((l) => {
        const extra = l as { parentFolderId?: number | null; color?: string | null };
        return { id: l.id, name: l.name, parentFolderId: extra.parentFolderId ?? null, color: extra.color ?? null };
      });
      this.chipLibraries = { from: this.libraries, libraries };
    }
    return scopeChipItems({ libraries: this.chipLibraries.libraries, folders: this.organizing, trees: this.folderTrees }, this.scopeRefs, unknown);
  }

  private tagChips() {
    return tagChipItems(this.tagTree, this.tagIds, msg('不明', { id: 'smart-editor.ref-unknown' }), this.options.tagFullPath === true);
  }

  private renderValue(d: SmartRuleDraft, i: number) {
    const def = fieldDef(d.field);
    if (!def) return nothing;
    const set = (patch: Partial<SmartRuleDraft>) => this.setDraft(i, withEdit(d, patch));
    const seg = (label: string, active: boolean, on: () => void) =>
      html`<button class="seg ${active ? 'active' : ''}" aria-pressed=${active} @click=${on}>${label}</button>`;
    switch (def.valueKind) {
      case 'boolean':
        return html`${seg(msg('はい', { id: 'smart-editor.bool-yes' }), d.bool, () => set({ bool: true }))}${seg(msg('いいえ', { id: 'smart-editor.bool-no' }), !d.bool, () => set({ bool: false }))}`;
      case 'enum':
        return html`${def.values!.map((v) => seg(v.label(), d.enums.includes(v.value), () =>
          set({ enums: d.enums.includes(v.value) ? d.enums.filter((x) => x !== v.value) : [...d.enums, v.value] })))}`;
      case 'choice':
        return html`${def.values!.map((v) => seg(v.label(), d.raw === v.value, () => set({ raw: v.value })))}`;
      case 'number': {
        const box = (value: string, key: 'raw' | 'rawMax') => html`<input type="number" class="num" .value=${value}
          min=${def.numRange?.min ?? 0} max=${def.numRange?.max ?? nothing} step=${def.numRange ? 1 : 'any'}
          @input=${(e: Event) => set({ [key]: (e.target as HTMLInputElement).value })}
          @change=${(e: Event) => this.commitRanged(i, key, (e.target as HTMLInputElement).value)} />`;
        const unit = def.unit();
        if (d.operator === 'between') return html`${box(d.raw, 'raw')}<span>–</span>${box(d.rawMax, 'rawMax')}${unit ? html`<span class="unit">${unit}</span>` : nothing}`;
        if (d.operator === 'in' || d.operator === 'notIn') {
          return html`<input type="text" class="list" .value=${d.raw} placeholder=${msg('カンマ区切りの値', { id: 'smart-editor.list-placeholder' })}
            @input=${(e: Event) => set({ raw: (e.target as HTMLInputElement).value })} />${unit ? html`<span class="unit">${unit}</span>` : nothing}`;
        }
        return html`${box(d.raw, 'raw')}${unit ? html`<span class="unit">${unit}</span>` : nothing}`;
      }
      case 'date': {
        const picker = (value: string, key: 'raw' | 'rawMax') =>
          html`<input type="date" .value=${value} @input=${(e: Event) => set({ [key]: (e.target as HTMLInputElement).value })} />`;
        if (d.operator === 'between') return html`${picker(d.raw, 'raw')}<span>–</span>${picker(d.rawMax, 'rawMax')}`;
        return html`<select .value=${d.dateMode} @change=${(e: Event) => this.setDraft(i, withDateMode(d, (e.target as HTMLSelectElement).value as 'relative' | 'absolute'))}>
            <option value="relative" ?selected=${d.dateMode === 'relative'}>${msg('相対', { id: 'smart-editor.date-relative' })}</option>
            <option value="absolute" ?selected=${d.dateMode === 'absolute'}>${msg('絶対', { id: 'smart-editor.date-absolute' })}</option>
          </select>
          ${d.dateMode === 'relative'
            ? html`<input type="number" class="num" min="1" .value=${d.raw} @input=${(e: Event) => set({ raw: (e.target as HTMLInputElement).value })} />
                <span class="unit">${byCount(Number(d.raw), {
                  one: () => msg('日前', { id: 'smart-editor.relative-days-suffix-one' }),
                  other: () => msg('日前', { id: 'smart-editor.relative-days-suffix' }),
                })}</span>`
            : picker(d.raw, 'raw')}`;
      }
    }
  }

  // A committed number in a ranged field is rounded and clamped; other text stays as typed.
  private commitRanged(i: number, key: 'raw' | 'rawMax', text: string): void {
    const d = this.drafts[i];
    const range = d && fieldDef(d.field)?.numRange;
    const n = Number(text.trim());
    if (!d || !range || text.trim() === '' || !Number.isFinite(n)) return;
    const clamped = String(Math.min(range.max, Math.max(range.min, Math.round(n))));
    if (clamped !== d[key]) this.setDraft(i, withEdit(d, { [key]: clamped }));
  }

  private renderRule(d: SmartRuleDraft, i: number) {
    const def = fieldDef(d.field);
    const check = conditionFromDraft(d);
    return html`<div class="rule">
      <select class="field" @change=${(e: Event) => this.setDraft(i, defaultDraft((e.target as HTMLSelectElement).value))}>
        ${SMART_FIELDS.map((f) => html`<option value=${f.field} ?selected=${f.field === d.field}>${f.label()}</option>`)}
      </select>
      ${def && def.operators.length > 1
        ? html`<select class="op" @change=${(e: Event) => this.setDraft(i, withOperator(d, (e.target as HTMLSelectElement).value as SmartOperator))}>
            ${def.operators.map((o) => html`<option value=${o} ?selected=${o === d.operator}>${operatorLabel(o)}</option>`)}
          </select>`
        : nothing}
      <span class="value ${check.ok ? '' : 'invalid'}" title=${check.ok ? '' : check.error}>${this.renderValue(d, i)}</span>
      <button class="remove" aria-label=${msg('ルールを削除', { id: 'smart-editor.remove-condition-aria' })} @click=${() => this.removeRule(i)}>×</button>
    </div>`;
  }

  override render() {
    const o = this.options;
    const nameError = this.nameError;
    const canClear = this.query !== '' || this.scopeRefs.length > 0 || this.tagIds.length > 0;
    const toggle = (f: FieldName, label: string) => html`<button class="seg ${this.fields[f] ? 'active' : ''}" aria-pressed=${this.fields[f]}
      @click=${() => { this.fields = { ...this.fields, [f]: !this.fields[f] }; this.changed(); }}>${label}</button>`;
    return html`<div class="overlay" @mousedown=${this.overlayDown}
        @mouseup=${(e: MouseEvent) => this.overlayUp(e, () => this.answer({ saved: false, listId: null }))}>
      <div class="dialog smart" role="dialog" aria-modal="true"
        @mousedown=${(e: MouseEvent) => (e.target as HTMLElement).closest('button') && e.preventDefault()}>
        <header>
          <h2>${o.mode === 'create' ? msg('新規スマートコレクション', { id: 'smart-editor.title.create' }) : msg('スマートコレクションの条件を編集', { id: 'smart-editor.title.edit' })}</h2>
          <button class="x" aria-label=${msg('閉じる', { id: 'smart-editor.close-aria' })} @click=${() => this.answer({ saved: false, listId: null })}>×</button>
        </header>
        <div class="body">
          <label class="name-row">${msg('コレクション名', { id: 'smart-editor.name-label' })}
            <input type="text" class="name ${nameError && this.name ? 'bad' : ''}" .value=${this.name} title=${nameError}
              @input=${(e: Event) => (this.name = (e.target as HTMLInputElement).value)} />
          </label>
          <h3>${msg('検索条件', { id: 'smart-editor.search-heading' })}</h3>
          <div class="searchbox">
            <button class="icon clear" ?disabled=${!canClear} aria-label=${msg('検索条件をクリア', { id: 'smart-editor.clear-search-aria' })}
              @click=${() => this.clearSearch()}>×</button>
            <button class="icon scope" aria-label=${msg('ライブラリ / タグを選択', { id: 'smart-editor.scope-btn-aria' })}
              title=${msg('ライブラリ / タグを選択', { id: 'smart-editor.scope-btn-tip' })} @click=${(e: Event) => this.openMenuAt('scope', e)}>▦</button>
            ${this.scopeRefs.length ? html`<scope-chips removable .items=${this.scopeChips()} @scope-removed=${(e: CustomEvent<{ key: string }>) => {
              e.stopPropagation();
              this.scopeRefs = this.scopeRefs.filter((r) => scopeRefKey(r) !== e.detail.key);
              this.changed();
            }}></scope-chips>` : nothing}
            ${this.tagIds.length ? html`<tag-chips removable .tags=${this.tagChips()} @tag-removed=${(e: CustomEvent<{ id: number }>) => {
              e.stopPropagation();
              this.tagIds = this.tagIds.filter((t) => t !== e.detail.id);
              this.changed();
            }}></tag-chips>` : nothing}
            <input type="text" class="keyword" .value=${this.query} placeholder=${msg('検索語を入力 (* = すべてのファイル)', { id: 'smart-editor.keyword-placeholder' })}
              @input=${(e: Event) => { this.query = (e.target as HTMLInputElement).value; this.changed(); }} @keydown=${this.onKeywordKey} />
          </div>
          <div class="line">
            <span class="lbl">${msg('検索対象', { id: 'smart-editor.fields-label' })}</span>
            ${toggle('folderPath', msg('フォルダ', { id: 'smart-editor.field-folder' }))}
            ${toggle('title', msg('タイトル', { id: 'smart-editor.field-title' }))}
            ${toggle('artist', msg('制作者', { id: 'smart-editor.field-artist' }))}
            ${toggle('description', msg('説明', { id: 'smart-editor.field-description' }))}
            ${toggle('genre', msg('ジャンル', { id: 'smart-editor.field-genre' }))}
            ${toggle('ucs', msg('UCS', { id: 'smart-editor.field-ucs' }))}
            <button class="seg" @click=${() => { this.fields = { fileName: true, folderPath: true, title: true, artist: true, description: true, genre: true, ucs: true }; this.changed(); }}>
              ${msg('すべて選択', { id: 'smart-editor.fields-select-all' })}</button>
          </div>
          <div class="line">
            <span class="lbl">${msg('複数タグの一致', { id: 'smart-editor.tag-mode-label' })}</span>
            <button class="seg ${this.tagMode === 'AND' ? 'active' : ''}" @click=${() => { this.tagMode = 'AND'; this.changed(); }}>${msg('AND', { id: 'topbar.and-label' })}</button>
            <button class="seg ${this.tagMode === 'OR' ? 'active' : ''}" @click=${() => { this.tagMode = 'OR'; this.changed(); }}>${msg('OR', { id: 'topbar.or-label' })}</button>
          </div>
          <div class="rules-head">
            <h3>${msg('フィルタルール', { id: 'smart-editor.rules-heading' })}</h3>
            <button class="seg template" @click=${(e: Event) => this.openMenuAt('template', e)}>${msg('テンプレートを適用', { id: 'smart-editor.template-btn' })} ▾</button>
          </div>
          <div class="line">
            <span class="lbl">${msg('一致条件', { id: 'smart-editor.match-label' })}</span>
            <select class="match" @change=${(e: Event) => { this.matchMode = (e.target as HTMLSelectElement).value as 'all' | 'any'; this.changed(); }}>
              <option value="all" ?selected=${this.matchMode === 'all'}>${msg('すべてに一致', { id: 'smart-editor.match-all' })}</option>
              <option value="any" ?selected=${this.matchMode === 'any'}>${msg('いずれかに一致', { id: 'smart-editor.match-any' })}</option>
            </select>
            <button class="seg add" @click=${() => this.addRule()}>${msg('+ ルールを追加', { id: 'smart-editor.add-condition' })}</button>
          </div>
          <div class="rules" @dblclick=${(e: Event) => !(e.target as HTMLElement).closest('.rule') && this.addRule()}>
            ${this.drafts.length
              ? this.drafts.map((d, i) => this.renderRule(d, i))
              : html`<div class="empty"><div>${msg('ルールはまだありません', { id: 'smart-editor.conditions-empty-title' })}</div>
                  <div class="hint">${msg('「+ ルールを追加」ボタンか、ここをダブルクリックして追加します', { id: 'smart-editor.conditions-empty-hint' })}</div></div>`}
          </div>
          ${o.initial.residualFormatFilters
            ? html`<p class="note">${msg('保存済みの形式フィルタの一部 (標準外のサンプルレートなど) は条件として表せないため、そのまま保持されます', { id: 'smart-editor.residual-note' })}</p>`
            : nothing}
        </div>
        <footer>
          <span class="preview ${this.previewBroken || this.previewRefsMissing ? 'broken' : ''}" role="status">${this.previewText}</span>
          <button class="btn cancel" @click=${() => this.answer({ saved: false, listId: null })}>${msg('キャンセル', { id: 'smart-editor.cancel' })}</button>
          <button class="btn primary save" ?disabled=${!this.savable} @click=${() => void this.save()}>
            ${o.mode === 'create' ? msg('作成', { id: 'smart-editor.create' }) : msg('保存', { id: 'smart-editor.save' })}</button>
        </footer>
        <ov-context-menu @menu-closed=${() => (this.openMenuKind = null)}></ov-context-menu>
      </div>
    </div>`;
  }

  static override styles = [dialogStyles, css`
    .dialog.smart { width: min(54em, calc(100vw - 32px)); height: 80vh; padding: 14px 16px; gap: 8px; }
    .body { flex: 1; overflow: auto; display: flex; flex-direction: column; gap: 8px; min-height: 0; }
    /* The body scrolls; its parts keep their own height rather than squeezing their rows out of their boxes. */
    .body > * { flex-shrink: 0; }
    h3 { margin: 6px 0 0; font-size: 12px; color: var(--fg-muted); font-weight: 600; }
    .name-row { flex-direction: row; align-items: center; gap: 8px; }
    .name-row input { flex: 1; }
    input.bad { border-color: var(--danger); }
    .searchbox {
      display: flex; flex-wrap: wrap; align-items: center; gap: 4px; padding: 4px; border-radius: 4px;
      border: 1px solid var(--border); background: var(--bg-input);
    }
    .searchbox .keyword { flex: 1; min-width: 12em; border: 0; background: transparent; padding: 4px; }
    .icon { border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; font-size: 14px; padding: 0 4px; }
    scope-chips, tag-chips { flex: 0 1 auto; min-width: 0; }
    .line { display: flex; flex-wrap: wrap; align-items: center; gap: 4px; }
    .lbl { min-width: 8em; color: var(--fg-muted); font-size: 12px; }
    .seg {
      padding: 3px 10px; border-radius: 4px; border: 1px solid var(--border); background: var(--bg-input); color: var(--fg);
      cursor: pointer; font: inherit; font-size: 12px;
    }
    .seg.active { background: var(--accent); border-color: var(--accent); color: var(--fg-on-accent); }
    .rules-head { display: flex; align-items: center; justify-content: space-between; }
    .rules { display: flex; flex-direction: column; gap: 4px; min-height: 4em; padding: 4px; border: 1px dashed var(--border); border-radius: 4px; }
    .rule { display: flex; align-items: center; gap: 6px; flex-wrap: wrap; }
    .value { display: inline-flex; align-items: center; gap: 4px; flex-wrap: wrap; }
    .value.invalid input, .value.invalid .seg { border-color: var(--danger); }
    select {
      padding: 4px 6px; background: var(--bg-input); color: var(--fg); border: 1px solid var(--border); border-radius: 4px; font: inherit; font-size: 12px;
    }
    input.num { width: 7em; padding: 4px 6px; }
    input.list { width: 14em; padding: 4px 6px; }
    input[type='date'] { padding: 3px 6px; color-scheme: dark; }
    .unit { color: var(--fg-muted); font-size: 12px; }
    .remove { border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; font-size: 16px; }
    .empty { margin: auto; text-align: center; color: var(--fg-muted); font-size: 12px; }
    .hint { opacity: 0.8; }
    .note { margin: 0; font-size: 12px; color: var(--warning); }
    footer { align-items: center; }
    .preview { flex: 1; color: var(--fg-muted); font-size: 12px; }
    .preview.broken { color: var(--danger); }
  `];
}
customElements.define('ov-smart-editor-dialog', OvSmartEditorDialog);

export const openSmartEditor = (options: SmartEditorOptions) =>
  openModal<SmartEditorResult, OvSmartEditorDialog>('ov-smart-editor-dialog', (el) => (el.options = options));
