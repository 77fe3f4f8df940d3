// The DAW send preferences as plain data: split-at-silence parameters with
// their defaults and bounds, the number-field rules shared by the settings
// panel and the split confirmation, and the job ids and ranges of a send.
// No DOM here, so the rules are tested directly.

export type StripLayout = 'keep' | 'close' | 'interval';

export interface StripParams {
  thresholdDb: number;
  minSilenceMs: number;
  padPreMs: number;
  padPostMs: number;
  layout: StripLayout;
  segmentsGapS: number;
  segmentsIntervalS: number;
}

export type StripNumberKey = Exclude<keyof StripParams, 'layout'>;

export interface NumberBounds {
  min: number;
  max: number;
  step: number;
  // The minimum itself is refused (a value must lie above it).
  openMin?: boolean;
}

export const STRIP_DEFAULTS: Readonly<StripParams> = Object.freeze({
  thresholdDb: -48,
  minSilenceMs: 200,
  padPreMs: 10,
  padPostMs: 100,
  layout: 'keep',
  segmentsGapS: 0,
  segmentsIntervalS: 1,
});

export const STRIP_BOUNDS: Readonly<Record<StripNumberKey, NumberBounds>> = Object.freeze({
  thresholdDb: { min: -96, max: 0, step: 1 },
  minSilenceMs: { min: 0, max: 4000, step: 10 },
  padPreMs: { min: 0, max: 10000, step: 10 },
  padPostMs: { min: 0, max: 10000, step: 10 },
  segmentsGapS: { min: 0, max: 3600, step: 0.1 },
  segmentsIntervalS: { min: 0, max: 3600, step: 0.1, openMin: true },
});

// Seconds between files on one track (the send options).
export const GAP_BOUNDS: NumberBounds = { min: 0, max: 3600, step: 0.1 };

export const STRIP_LAYOUTS: readonly StripLayout[] = ['keep', 'close', 'interval'];
export const STRIP_NUMBER_KEYS = Object.keys(STRIP_BOUNDS) as StripNumberKey[];

const clamp = (v: number, b: NumberBounds) => Math.min(b.max, Math.max(b.min, v));

// Stored parameters as the views use them: defaults for what is missing or
// not a number, numbers clamped, an unknown layout kept as "keep".
export function normaliseStrip(raw: unknown): StripParams {
  const src = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const out = { ...STRIP_DEFAULTS };
  for (const key of STRIP_NUMBER_KEYS) {
    const v = src[key];
    if (typeof v === 'number' && Number.isFinite(v)) out[key] = clamp(v, STRIP_BOUNDS[key]);
  }
  if (!(out.segmentsIntervalS > 0)) out.segmentsIntervalS = STRIP_DEFAULTS.segmentsIntervalS;
  out.layout = STRIP_LAYOUTS.includes(src.layout as StripLayout) ? (src.layout as StripLayout) : 'keep';
  return out;
}

export function stripEquals(a: StripParams, b: StripParams): boolean {
  return a.layout === b.layout && STRIP_NUMBER_KEYS.every((k) => a[k] === b[k]);
}

// The spacing row edits the gap for "close" and the interval for "interval".
export function spacingKey(layout: StripLayout): StripNumberKey | null {
  return layout === 'close' ? 'segmentsGapS' : layout === 'interval' ? 'segmentsIntervalS' : null;
}

// The fields whose values a send uses with this layout.
export function checkedStripKeys(layout: StripLayout): StripNumberKey[] {
  const spacing = spacingKey(layout);
  return ['thresholdDb', 'minSilenceMs', 'padPreMs', 'padPostMs', ...(spacing ? [spacing] : [])];
}

// Typed numbers as people type them in Japanese input: full-width digits,
// the various dashes and the long-vowel mark as minus, "。" as the point.
export function normaliseNumberText(text: string): string {
  return text
    .normalize('NFKC')
    .replace(/[\u2010-\u2015\u2212\u30fc]/g, '-')
    .replace(/\u3002/g, '.')
    .trim();
}

const PLAIN_DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

export type FieldCheck =
  | { ok: true; value: number; text: string }
  | { ok: false; error: 'nan' | 'range' | 'range-open' };

export function checkNumber(text: string, b: NumberBounds): FieldCheck {
  const t = normaliseNumberText(text);
  if (!PLAIN_DECIMAL.test(t)) return { ok: false, error: 'nan' };
  let value = Number(t);
  if (Object.is(value, -0)) value = 0;
  const aboveMin = b.openMin ? value > b.min : value >= b.min;
  if (!aboveMin || value > b.max) return { ok: false, error: b.openMin ? 'range-open' : 'range' };
  return { ok: true, value, text: String(value) };
}

// Job ids of sends: time in base 36 and a counter, unique within a session.
let jobCounter = 0;
export function nextDawJobId(now = Date.now()): string {
  jobCounter++;
  return `daw-${now.toString(36)}-${jobCounter}`;
}

export interface FileKey {
  libraryId: number;
  fileId: number;
}

export interface SendRange extends FileKey {
  startS: number;
  endS: number;
}

export interface DawSendRequest {
  items: Array<FileKey & { startS?: number; endS?: number }>;
  rate: number;
  whole?: boolean;
  stripSilence?: StripParams;
  source?: 'transport';
  replaceDrop?: { arm: unknown; files: unknown };
  jobId: string;
}

export interface DawSendOptions {
  whole?: boolean;
  stripSilence?: StripParams;
  source?: 'list' | 'transport';
  range?: SendRange | null;
  replaceDrop?: { arm: unknown; files: unknown } | null;
  clipPath?: string | null;
}

export function buildSendRequest(items: readonly FileKey[], speedPercent: number, o: DawSendOptions, jobId: string): DawSendRequest {
  const req: DawSendRequest = {
    items: items.map((i) => {
      const r = o.range;
      const entry: FileKey & { startS?: number; endS?: number } = { libraryId: i.libraryId, fileId: i.fileId };
      if (r && r.libraryId === i.libraryId && r.fileId === i.fileId) {
        entry.startS = r.startS;
        entry.endS = r.endS;
      }
      return entry;
    }),
    rate: speedPercent / 100,
    jobId,
  };
  if (o.whole) {
    req.whole = true;
    if (o.stripSilence) req.stripSilence = o.stripSilence;
  }
  if (o.source === 'transport') req.source = 'transport';
  if (o.replaceDrop) req.replaceDrop = { arm: o.replaceDrop.arm, files: o.replaceDrop.files };
  return req;
}
