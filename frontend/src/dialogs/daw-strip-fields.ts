// The split-at-silence fields, shared by the DAW settings tab and the split
// confirmation: raw text stays in a field while typing, a valid value is held
// as a draft and committed (with its normalised text) on change, and the
// first invalid field's message stands under the grid.
import { html, nothing } from 'lit';
import { msg, str } from '@lit/localize';
import {
  checkNumber, checkedStripKeys, spacingKey, STRIP_BOUNDS, STRIP_DEFAULTS, STRIP_LAYOUTS,
  type NumberBounds, type StripLayout, type StripNumberKey, type StripParams,
} from './daw-model';

export function stripLabel(key: StripNumberKey): string {
  switch (key) {
    case 'thresholdDb': return msg('無音のしきい値', { id: 'daw.strip.threshold-v2' });
    case 'minSilenceMs': return msg('無音の最小の長さ', { id: 'daw.strip.min-silence-v2' });
    case 'padPreMs': return msg('分割の前後の余白 (開始)', { id: 'daw.strip.pad-pre-aria' });
    case 'padPostMs': return msg('分割の前後の余白 (終了)', { id: 'daw.strip.pad-post-aria' });
    default: return msg('間隔', { id: 'daw.strip.spacing' });
  }
}

export function layoutLabel(l: StripLayout): string {
  if (l === 'close') return msg('無音の間を詰める', { id: 'daw.strip.layout-close' });
  if (l === 'interval') return msg('一定の間隔で並べる', { id: 'daw.strip.layout-interval' });
  return msg('元の間隔のまま', { id: 'daw.strip.layout-keep' });
}

// The message of a refused number, or '' when the text is a valid value.
export function numberError(label: string, text: string, b: NumberBounds): string {
  const c = checkNumber(text, b);
  if (c.ok) return '';
  if (c.error === 'nan') return msg(str`${label}: 数値を入力してください`, { id: 'daw.whole.invalid-nan' });
  const min = b.min;
  const max = b.max;
  return c.error === 'range-open'
    ? msg(str`${label}: ${min} より大きく ${max} 以下の値を入力してください`, { id: 'daw.whole.invalid-range-open' })
    : msg(str`${label}: ${min} から ${max} の値を入力してください`, { id: 'daw.whole.invalid-range' });
}

const UNITS: Record<StripNumberKey, string> = {
  thresholdDb: 'dB', minSilenceMs: 'ms', padPreMs: 'ms', padPostMs: 'ms', segmentsGapS: 'sec', segmentsIntervalS: 'sec',
};

export class StripEditor {
  params: StripParams = { ...STRIP_DEFAULTS };
  texts = {} as Record<StripNumberKey, string>;

  constructor(private readonly changed: () => void) {
    this.load(STRIP_DEFAULTS);
  }

  load(p: StripParams): void {
    this.params = { ...p };
    for (const k of Object.keys(STRIP_BOUNDS) as StripNumberKey[]) this.texts[k] = String(p[k]);
  }

  error(key: StripNumberKey): string {
    return numberError(stripLabel(key), this.texts[key], STRIP_BOUNDS[key]);
  }

  firstError(): string {
    for (const k of checkedStripKeys(this.params.layout)) {
      const e = this.error(k);
      if (e) return e;
    }
    return '';
  }

  // The parameters with every valid typed value taken.
  draft(): StripParams {
    const out = { ...this.params };
    for (const k of checkedStripKeys(this.params.layout)) {
      const c = checkNumber(this.texts[k], STRIP_BOUNDS[k]);
      if (c.ok) out[k] = c.value;
    }
    return out;
  }

  type(key: StripNumberKey, text: string): void {
    this.texts[key] = text;
    this.changed();
  }

  // True when a new value was committed.
  commit(key: StripNumberKey): boolean {
    const c = checkNumber(this.texts[key], STRIP_BOUNDS[key]);
    if (!c.ok) {
      this.changed();
      return false;
    }
    this.texts[key] = c.text;
    const was = this.params[key];
    this.params = { ...this.params, [key]: c.value };
    this.changed();
    return was !== c.value;
  }

  setLayout(l: StripLayout): void {
    this.params = { ...this.params, layout: l };
    this.changed();
  }

  render(disabled: boolean, onCommit: () => void = () => {}) {
    const spacing = spacingKey(this.params.layout);
    const checked = new Set(checkedStripKeys(this.params.layout));
    const field = (key: StripNumberKey, rowDisabled = false) => {
      const invalid = checked.has(key) && this.error(key) !== '';
      return html`<span class="num-field"><input class="num ${invalid ? 'invalid' : ''}" data-key=${key} inputmode="decimal"
          aria-label=${stripLabel(key)} aria-invalid=${invalid ? 'true' : 'false'} .value=${this.texts[key]} ?disabled=${disabled || rowDisabled}
          @input=${(e: Event) => this.type(key, (e.target as HTMLInputElement).value)}
          @change=${(e: Event) => {
            if (this.commit(key)) onCommit();
            (e.target as HTMLInputElement).value = this.texts[key];
          }} /><span class="unit">${UNITS[key]}</span></span>`;
    };
    const shownSpacing: StripNumberKey = spacing ?? 'segmentsGapS';
    return html`<div class="strip-grid">
        <label>${stripLabel('thresholdDb')}</label>${field('thresholdDb')}
        <label>${stripLabel('minSilenceMs')}</label>${field('minSilenceMs')}
        <label>${msg('分割の前後の余白', { id: 'daw.strip.padding' })}</label>
        <span class="pair">${field('padPreMs')}${field('padPostMs')}</span>
        <label>${msg('分割後の配置', { id: 'daw.strip.layout-v2' })}</label>
        <select class="layout" ?disabled=${disabled} aria-label=${msg('分割後の配置', { id: 'daw.strip.layout-v2' })}
          @change=${(e: Event) => {
            this.setLayout((e.target as HTMLSelectElement).value as StripLayout);
            onCommit();
          }}>
          ${STRIP_LAYOUTS.map((l) => html`<option value=${l} ?selected=${this.params.layout === l}>${layoutLabel(l)}</option>`)}
        </select>
        <label class=${spacing ? '' : 'dim'}>${stripLabel('segmentsGapS')}</label>${field(shownSpacing, spacing === null)}
      </div>
      ${this.firstError() ? html`<div class="field-error" role="alert">${this.firstError()}</div>` : nothing}`;
  }
}

// Tab and Shift+Tab cycle through the enabled fields of a grid and select the
// text of the one reached. True when the key was taken.
export function cycleFieldFocus(e: KeyboardEvent, root: ParentNode): boolean {
  if (e.key !== 'Tab' || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return false;
  const fields = [...root.querySelectorAll<HTMLInputElement | HTMLSelectElement>('.cycle input:not([disabled]):not([readonly]), .cycle select:not([disabled])')];
  if (fields.length === 0) return false;
  const scope = root instanceof ShadowRoot ? root : ((root as Element).getRootNode() as Document | ShadowRoot);
  const active = scope.activeElement;
  const at = fields.indexOf(active as HTMLInputElement);
  const next = fields[(at + (e.shiftKey ? -1 : 1) + fields.length) % fields.length]!;
  next.focus();
  if (next instanceof HTMLInputElement) next.select();
  return true;
}
