// Cuts file names to the pixels their cells have, measured in the font they
// are drawn in, remembering each answer (a scrolling list asks for the same
// names again and again); measures the texts a column's width must hold.
import { cutToWidth, type MiddleCut } from './column-fit';

// Text width in pixels in a CSS font; null when nothing can measure.
export type TextMeasure = (font: string, text: string) => number | null;

const CACHE_LIMIT = 4000;

function canvasMeasure(): TextMeasure {
  let ctx: CanvasRenderingContext2D | null | undefined;
  let set = '';
  return (font, text) => {
    if (ctx === undefined) ctx = document.createElement('canvas').getContext('2d');
    if (!ctx) return null;
    // Setting the font parses it again, even to the same value.
    if (font !== set) ctx.font = set = font;
    return ctx.measureText(text).width;
  };
}

export class NameFitter {
  private cache = new Map<string, MiddleCut | null>();

  private widths = new Map<string, number | null>();

  constructor(private readonly measure: TextMeasure = canvasMeasure()) {}

  // The width of `text` in `font`, or null when nothing can measure.
  width(text: string, font: string): number | null {
    const key = `${font}|${text}`;
    let known = this.widths.get(key);
    if (known === undefined) {
      if (this.widths.size >= CACHE_LIMIT) this.widths.clear();
      this.widths.set(key, (known = this.measure(font, text)));
    }
    return known;
  }

  // The start and end of `name` that fit `width` px with an ellipsis between
  // them, or null when the whole name fits (or nothing can measure).
  cut(name: string, width: number, font: string): MiddleCut | null {
    const key = `${font}|${width}|${name}`;
    const known = this.cache.get(key);
    if (known !== undefined) return known;
    if (this.measure(font, '') === null) return null;
    const cut = cutToWidth(name, width - 1, (s) => this.measure(font, s) ?? 0);
    if (this.cache.size >= CACHE_LIMIT) this.cache.clear();
    this.cache.set(key, cut);
    return cut;
  }
}
