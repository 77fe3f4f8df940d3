// Value formatters shared by the list, the transport and the dialogs.

const TYPE_LABELS: Record<string, string> = {
  wav: 'WAV', aiff: 'AIFF', aif: 'AIFF', mp3: 'MP3', flac: 'FLAC', aac: 'AAC', ogg: 'OGG', m4a: 'M4A',
};

export function formatTypeLabel(code: string | null | undefined): string {
  if (code == null) return '';
  return TYPE_LABELS[code.toLowerCase()] ?? code.toUpperCase();
}

const pad2 = (n: number) => String(n).padStart(2, '0');

// Seconds to the whole milliseconds a sound's length is held in, as every
// face of the program takes them: truncated, but seconds times 1000 a hair
// short of a whole millisecond (2.01 s gives 2009.9999…) is that millisecond,
// and a positive time is at least 1 ms; 0 for none, negative or not a number.
export function wholeMilliseconds(seconds: number): number {
  if (!(seconds > 0)) return 0;
  return Math.max(1, Math.floor(seconds * 1000 + 1e-6));
}

// A length as mm:ss.t; one under a tenth of a second in milliseconds
// (00:00.050), never the text of a missing length.
export function formatDurationTenths(ms: number | null | undefined): string {
  if (ms == null || !(ms > 0)) return '00:00.0';
  if (ms < 100) return `00:00.${String(Math.max(1, Math.floor(ms))).padStart(3, '0')}`;
  const tenths = Math.floor(ms / 100);
  const minutes = Math.floor(tenths / 600);
  const seconds = (tenths % 600) / 10;
  return `${pad2(minutes)}:${seconds.toFixed(1).padStart(4, '0')}`;
}

export function formatDurationClock(ms: number): string {
  if (!(ms > 0)) return '';
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

export function formatSizeAuto(bytes: number): string {
  if (!(bytes > 0)) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

export function formatBitDepth(bits: number | null | undefined, isFloat: boolean, short = false): string {
  if (bits == null) return '';
  if (!(bits > 0)) return '-';
  if (isFloat) return `${bits}f`;
  return short ? `${bits}` : `${bits} bit`;
}

// One formatter per language: making one for every number (as toLocaleString
// does) is slow when a tree draws hundreds of counts.
const countFormats = new Map<string, Intl.NumberFormat>();

// Grouped for the window's current language (the page's lang follows it).
export function formatCount(n: number | null | undefined, locale?: string): string {
  if (n == null) return '';
  const lang = locale ?? (typeof document !== 'undefined' ? document.documentElement.lang || '' : '');
  let format = countFormats.get(lang);
  if (!format) {
    format = new Intl.NumberFormat(lang || undefined);
    countFormats.set(lang, format);
  }
  return format.format(n);
}

// Local date and time to the minute, "2024/03/05 09:07"; empty for none.
export function formatEpochMinutes(seconds: number | null | undefined): string {
  if (seconds == null) return '';
  const d = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
