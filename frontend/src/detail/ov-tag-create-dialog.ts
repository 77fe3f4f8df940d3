// Asks for the name and parent of a new tag; the caller creates it.
import { css, html, type PropertyValues } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { getTagTree } from '../bridge/tag-commands';
import { ModalElement, openModal } from '../dialogs/modal-element';
import { dialogStyles } from '../dialogs/dialog-styles';
import '../menus/ov-context-menu';
import type { MenuItem, OvContextMenu } from '../menus/ov-context-menu';
import { dedupeName, nameKey } from '../core/names';
import { convertTags, indexTags, inheritedColor, type TagNode } from '../trees/tag-tree-model';

export interface TagCreateResult {
  name: string;
  parentId: number | null;
}

export class OvTagCreateDialog extends ModalElement<TagCreateResult | null> {
  static override properties = { name: { state: true }, parentId: { state: true }, tags: { state: true } };
  static override styles = [dialogStyles, css`
    .dialog { width: clamp(360px, 40vw, 480px); box-sizing: border-box; }
    .parent { text-align: left; display: flex; justify-content: space-between; }
    .swatch { display: inline-block; width: 10px; height: 10px; border-radius: 2px; margin-right: 6px; }
  `];
  declare name: string;
  declare parentId: number | null;
  declare tags: TagNode[];
  preselectParentId: number | null = null;
  private nameIsAuto = true;
  private byId = new Map<number, TagNode>();

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.name = '';
    this.parentId = null;
    this.tags = [];
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.parentId = this.preselectParentId;
    this.name = this.autoName();
    void this.load();
  }

  override firstUpdated(): void {
    this.nameBox?.focus();
    this.nameBox?.select();
  }

  // While the name is the automatic one it stays selected, so typing
  // replaces it, as in the other naming dialogs; writing a new automatic name
  // into the box (once the tags are read, or for another level) drops the
  // selection, so it is taken again.
  override updated(changed: PropertyValues<this>): void {
    super.updated(changed);
    const box = this.nameBox;
    if (changed.has('name') && this.nameIsAuto && box && (this.renderRoot as ShadowRoot).activeElement === box) {
      box.select();
    }
  }

  private get nameBox(): HTMLInputElement | null {
    return this.renderRoot.querySelector('input');
  }

  private async load(): Promise<void> {
    try {
      this.tags = convertTags((await getTagTree()) ?? []);
    } catch {
      this.tags = [];
    }
    this.byId = indexTags(this.tags);
    if (this.nameIsAuto) this.name = this.autoName();
  }

  private siblingNames(): Set<string> {
    const level = this.parentId === null ? this.tags : this.byId.get(this.parentId)?.children ?? [];
    return new Set(level.map((t) => nameKey(t.label)));
  }

  private autoName(): string {
    return dedupeName(msg('新しいタグ', { id: 'tag-create.default-name' }), this.siblingNames());
  }

  private get error(): string {
    const t = this.name.trim();
    if (!t) return '';
    if (t.includes('/')) return msg('タグ名にスラッシュ (/) は使えません', { id: 'tag-create.slash' });
    return this.siblingNames().has(nameKey(t)) ? msg('この階層に同じ名前のタグがすでにあります', { id: 'tag-create.dup-path' }) : '';
  }

  private confirm(): void {
    const t = this.name.trim();
    if (t && !this.error) this.answer({ name: t, parentId: this.parentId });
  }

  private get menu(): OvContextMenu | null {
    return this.renderRoot.querySelector('ov-context-menu');
  }

  protected onKey(e: KeyboardEvent): boolean {
    if (this.menu?.open) return false;
    if (e.key === 'Escape') this.answer(null);
    else if (e.key === 'Enter') this.confirm();
    else return false;
    return true;
  }

  private choose(id: number | null): void {
    this.parentId = id;
    if (this.nameIsAuto) this.name = this.autoName();
  }

  private openParentMenu(e: Event): void {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const items: MenuItem[] = [{ label: msg('(なし)', { id: 'tag-create.parent-none' }), checked: this.parentId === null, testid: 'tagparent:none', action: () => this.choose(null) }];
    const walk = (nodes: TagNode[], depth: number) => {
      for (const t of nodes) {
        items.push({ label: t.label, indent: depth, testid: `tagparent:${t.id}`, checked: this.parentId === t.id, swatch: inheritedColor(t) ?? undefined,
          separatorBefore: items.length === 1, action: () => this.choose(t.id) });
        walk(t.children ?? [], depth + 1);
      }
    };
    walk(this.tags, 0);
    this.menu?.show(items, r.left, r.bottom + 2);
  }

  override render() {
    const parent = this.parentId === null ? null : this.byId.get(this.parentId);
    const error = this.error;
    return html`<div class="overlay" @mousedown=${this.overlayDown} @mouseup=${(e: MouseEvent) => this.overlayUp(e, () => this.answer(null))}>
      <div class="dialog" role="dialog" aria-modal="true">
        <header><h2>${msg('新規タグ', { id: 'tag-create.title' })}</h2></header>
        <label>${msg('タグ名', { id: 'tag-create.name-label' })}
          <input .value=${this.name} placeholder=${msg('新しいタグ', { id: 'tag-create.name-placeholder' })}
            @input=${(e: Event) => { this.nameIsAuto = false; this.name = (e.target as HTMLInputElement).value; }} /></label>
        <label>${msg('親タグ', { id: 'tag-create.parent-label' })}
          <button class="btn parent" @click=${this.openParentMenu}><span>${parent ? parent.label : msg('(なし)', { id: 'tag-create.parent-none' })}</span><span>▾</span></button></label>
        <div class="error" role="alert">${error}</div>
        <footer>
          <button class="btn" @click=${() => this.answer(null)}>${msg('キャンセル', { id: 'dialog.cancel' })}</button>
          <button class="btn primary confirm" ?disabled=${!this.name.trim() || !!error} @click=${() => this.confirm()}>${msg('作成', { id: 'tag-create.ok' })}</button>
        </footer>
        <ov-context-menu @menu-closed=${() => this.nameBox?.focus()}></ov-context-menu>
      </div>
    </div>`;
  }
}
customElements.define('ov-tag-create-dialog', OvTagCreateDialog);

export const openTagCreateDialog = (options: { preselectParentId: number | null }) =>
  openModal<TagCreateResult | null, OvTagCreateDialog>('ov-tag-create-dialog', (el) => (el.preselectParentId = options.preselectParentId));
