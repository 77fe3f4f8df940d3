// Sizes of the left pane's sections: the first visible section fills what is
// left, the others keep their heights, within 60..2000 px each.
export const SECTION_MIN = 60;
export const SECTION_MAX = 2000;
export const SPLITTER_PX = 5;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export interface SectionSizes {
  paneH: number; // 0 while the pane has no height yet
  fixed: number[]; // heights of the visible sections after the filling one, in order
}

// A splitter step `d` (px, positive downward) below section `above` (0 = the filling one).
export function dragSplitter(s: SectionSizes, above: number, d: number): number[] {
  const fixed = [...s.fixed];
  if (d === 0 || above >= fixed.length + 1) return fixed;
  if (above === 0) {
    const others = fixed.reduce((t, h, i) => (i === 0 ? t : t + h), 0);
    const room = s.paneH - SECTION_MIN - others - SPLITTER_PX * fixed.length;
    const max = s.paneH > 0 ? Math.max(SECTION_MIN, room) : SECTION_MAX;
    fixed[0] = clamp(fixed[0]! - d, SECTION_MIN, Math.min(max, SECTION_MAX));
    return fixed;
  }
  const a = fixed[above - 1]!;
  const b = fixed[above];
  if (b === undefined) return fixed;
  const step = d > 0 ? Math.min(d, b - SECTION_MIN, SECTION_MAX - a) : Math.max(d, -(a - SECTION_MIN), -(SECTION_MAX - b));
  fixed[above - 1] = a + step;
  fixed[above] = b - step;
  return fixed;
}

// Default heights: the room after the splitters shared by weight; the filling
// section takes the rest.
export function defaultHeights(paneH: number, weights: number[]): number[] {
  if (paneH <= 0 || weights.length < 2) return weights.slice(1).map(() => 180);
  const room = paneH - SPLITTER_PX * (weights.length - 1);
  const total = weights.reduce((t, w) => t + w, 0);
  return weights.slice(1).map((w) => clamp(Math.round((room * w) / total), SECTION_MIN, SECTION_MAX));
}

// Fixed sections never push the filling one below its minimum: the excess is
// taken from the last section first.
export function fitHeights(paneH: number, fixed: number[]): number[] {
  const out = [...fixed];
  let excess = out.reduce((t, h) => t + h, 0) + SPLITTER_PX * out.length - (paneH - SECTION_MIN);
  for (let i = out.length - 1; i >= 0 && excess > 0; i--) {
    const take = Math.min(excess, out[i]! - SECTION_MIN);
    out[i] = out[i]! - take;
    excess -= take;
  }
  return out;
}
