// What the scope and tag chip lists share: whether their chips can be
// removed, how many are shown before the "+N" chip, and its floating panel.
import { LitElement, type PropertyDeclarations, type TemplateResult } from 'lit';
import { updateWhenLocaleChanges } from '@lit/localize';
import { ChipOverflow } from './chip-overflow';
import { chipRow, chipRowStyles } from './chip-row';

export abstract class ChipList extends LitElement {
  static override properties: PropertyDeclarations = {
    removable: { type: Boolean, reflect: true },
    max: { type: Number },
  };
  declare removable: boolean;
  declare max: number;

  private readonly overflow = new ChipOverflow(this);

  constructor(max: number) {
    super();
    updateWhenLocaleChanges(this);
    this.removable = false;
    this.max = max;
  }

  protected abstract chips(): TemplateResult[];
  // The "+N" chip's accessible label and tooltip.
  protected abstract moreLabels(n: number): { aria: string; title: string };

  override render() {
    return chipRow(this.overflow, this.chips(), this.max, (n) => this.moreLabels(n));
  }

  static override styles = chipRowStyles;
}
