// A slim range slider for the transport's speed, volume and zoom: a 4 px
// track filled up to the value and a round thumb. It tells every move and,
// separately, when a change is committed (release, change, double click).
import { LitElement, css, html } from 'lit';
import { emit } from '../core/events';

export class OvCompactSlider extends LitElement {
  static override properties = {
    value: { type: Number },
    min: { type: Number },
    max: { type: Number },
    step: { type: Number },
    disabled: { type: Boolean, reflect: true },
    ariaLabel: { attribute: 'aria-label' },
  };
  declare value: number;
  declare min: number;
  declare max: number;
  declare step: number;
  declare disabled: boolean;
  declare ariaLabel: string | null;

  constructor() {
    super();
    this.value = 0;
    this.min = 0;
    this.max = 100;
    this.step = 1;
    this.disabled = false;
    this.ariaLabel = null;
  }

  private get fillPct(): number {
    const span = this.max - this.min;
    return span > 0 ? Math.min(100, Math.max(0, ((this.value - this.min) / span) * 100)) : 0;
  }

  private onInput(e: Event): void {
    this.value = Number((e.target as HTMLInputElement).value);
    emit(this, 'value-changed', { value: this.value });
  }

  private commit = () => emit(this, 'slider-commit', { value: this.value });

  override render() {
    return html`<input type="range" style="--slider-fill-pct:${this.fillPct}%" min=${this.min} max=${this.max} step=${this.step}
      .value=${String(this.value)} ?disabled=${this.disabled} aria-label=${this.ariaLabel ?? ''}
      @input=${this.onInput} @change=${this.commit} @pointerup=${this.commit} @dblclick=${this.commit} />`;
  }

  static override styles = css`
    :host { display: inline-flex; align-items: center; }
    :host([disabled]) { opacity: 0.4; }
    input {
      -webkit-appearance: none; appearance: none; margin: 0; width: var(--slider-width, 70px); height: 14px;
      background: transparent; cursor: pointer;
    }
    input:disabled { cursor: default; }
    input::-webkit-slider-runnable-track {
      height: 4px; border-radius: 2px;
      background: linear-gradient(to right, var(--accent) var(--slider-fill-pct), var(--border-strong) var(--slider-fill-pct));
    }
    input::-webkit-slider-thumb {
      -webkit-appearance: none; width: 12px; height: 12px; margin-top: -4px; border-radius: 50%;
      background: var(--fg-primary); border: none;
    }
    input:focus-visible { outline: 2px solid var(--accent); outline-offset: -2px; }
  `;
}
customElements.define('ov-compact-slider', OvCompactSlider);
