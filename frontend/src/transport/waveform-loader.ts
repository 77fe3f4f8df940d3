// Loading the transport's waveform: the stored overview at once, then the
// finer one the program computes from the file (with its zoom levels), coloured
// by the stored spectrum; the last few files are kept for going back and forth.
import { extractTransportWaveform, getWaveformPeaks, type FileRow } from '../bridge/commands';
import { errorText } from '../bridge/bridge';
import { logWarn } from '../core/log';
import { readBands, readSpectrum, type Bands, type Spectrum } from './wave-bands';

const TRANSPORT_WAVE_WIDTH = 1600;
const HI_RES_DELAY_MS = 150;
const PEAKS_CACHE_LIMIT = 8;

export interface WaveEntry {
  peaks: Bands;
  spectrum: Spectrum | null;
  hiRes: boolean;
}

export interface WaveSink {
  show(entry: WaveEntry | null): void;
  // The zoom limit of the file (frames per point at the deepest level), when known.
  setBaseBucket(frames: number | undefined): void;
  // The finer overview arrived.
  refined(): void;
  // The program cannot decode the file: its decoder library is missing (the loader's words).
  decoderMissing?(detail: string): void;
}

export const contentKey = (r: FileRow) => `${r.libraryId}:${r.id}:${r.modifiedAt}:${r.sizeBytes}`;

type Entries = Array<{ fileId?: number; waveform?: unknown; spectrum?: unknown }>;
const entryOf = (reply: unknown, fileId: number) => {
  const entries = (Array.isArray(reply) ? reply : Object.values((reply as object | null) ?? {})) as Entries;
  return entries.find((e) => e.fileId === fileId) ?? entries[0];
};

export class WaveformLoader {
  private cache = new Map<string, WaveEntry>();
  private loadedFor = '';
  private req = 0;
  private hiResTimer = 0;
  private storedSpectrum: { key: string; raw: unknown } | null = null;

  constructor(private sink: WaveSink) {}

  dispose(): void {
    clearTimeout(this.hiResTimer);
  }

  // Forgets every kept waveform (a scan may have rewritten them); the shown
  // sound's is read again, and the old one stays on screen until it arrives.
  clear(shown: FileRow | null = null): void {
    this.cache.clear();
    this.storedSpectrum = null;
    if (!shown || !this.loadedFor) return;
    this.loadedFor = '';
    void this.load(shown, true);
  }

  private remember(key: string, entry: WaveEntry): void {
    this.cache.delete(key);
    this.cache.set(key, entry);
    while (this.cache.size > PEAKS_CACHE_LIMIT) this.cache.delete(this.cache.keys().next().value!);
  }

  private show(key: string, entry: WaveEntry): void {
    this.remember(key, entry);
    this.sink.show(entry);
  }

  async load(item: FileRow | null, keepShown = false): Promise<void> {
    clearTimeout(this.hiResTimer);
    if (!item) {
      this.loadedFor = '';
      this.sink.show(null);
      return;
    }
    const key = contentKey(item);
    if (key === this.loadedFor) return;
    this.loadedFor = key;
    const req = ++this.req;
    this.sink.setBaseBucket(undefined);
    const cached = this.cache.get(key);
    if (cached) {
      this.sink.show(cached);
      if (cached.hiRes && !cached.spectrum) void this.refetchSpectrum(item, key, req);
      else if (!cached.hiRes) this.hiResTimer = window.setTimeout(() => void this.loadHiRes(item, key, req), HI_RES_DELAY_MS);
      return;
    }
    if (!keepShown) this.sink.show(null);
    try {
      const entry = entryOf(await getWaveformPeaks([{ libraryId: item.libraryId, fileId: item.id }]), item.id);
      if (req !== this.req) return;
      this.storedSpectrum = { key, raw: entry?.spectrum ?? null };
      const peaks = readBands(entry?.waveform ?? null);
      if (peaks && !this.cache.get(key)?.hiRes) this.show(key, { peaks, spectrum: readSpectrum(entry?.spectrum ?? null, peaks), hiRes: false });
    } catch (e) {
      logWarn(`waveform load failed: ${errorText(e)}`);
    }
    if (req !== this.req) return;
    this.hiResTimer = window.setTimeout(() => void this.loadHiRes(item, key, req), HI_RES_DELAY_MS);
  }

  // The zoom levels were missing: the file is extracted once more.
  reextract(item: FileRow): void {
    void this.loadHiRes(item, contentKey(item), this.req);
  }

  // Entries without colours are dropped; the shown one gets its spectrum again.
  invalidateColorless(item: FileRow | null, shown: Bands | null): void {
    for (const [k, e] of this.cache) if (!e.spectrum) this.cache.delete(k);
    if (!item || !shown) return;
    const key = contentKey(item);
    if (this.cache.has(key)) return;
    this.remember(key, { peaks: shown, spectrum: null, hiRes: true });
    void this.refetchSpectrum(item, key, this.req);
  }

  private async refetchSpectrum(item: FileRow, key: string, req: number): Promise<void> {
    if (this.storedSpectrum?.key === key) this.storedSpectrum = null;
    const cached = this.cache.get(key);
    const spectrum = cached ? readSpectrum(await this.storedSpectrumOf(item, key), cached.peaks) : null;
    if (req !== this.req || !cached || !spectrum) return;
    this.show(key, { ...cached, spectrum });
  }

  private async storedSpectrumOf(item: FileRow, key: string): Promise<unknown> {
    if (this.storedSpectrum?.key === key) return this.storedSpectrum.raw;
    try {
      const raw = entryOf(await getWaveformPeaks([{ libraryId: item.libraryId, fileId: item.id }]), item.id)?.spectrum ?? null;
      this.storedSpectrum = { key, raw };
      return raw;
    } catch (e) {
      logWarn(`waveform spectrum load failed: ${errorText(e)}`);
      return null;
    }
  }

  private async loadHiRes(item: FileRow, key: string, req: number): Promise<void> {
    try {
      const extracted = await extractTransportWaveform(item.absolutePath, TRANSPORT_WAVE_WIDTH);
      if (req !== this.req) return;
      if (typeof extracted?.decoderMissing === 'string') this.sink.decoderMissing?.(extracted.decoderMissing);
      const base = extracted?.zoomBaseBucket;
      this.sink.setBaseBucket(typeof base === 'number' && base > 0 ? base : undefined);
      const peaks = readBands(extracted?.waveform ?? null);
      if (!peaks) return;
      // The program's overview carries no colours; the stored spectrum does.
      const spectrum = readSpectrum((extracted as { spectrum?: unknown } | null)?.spectrum ?? null, peaks)
        ?? readSpectrum(await this.storedSpectrumOf(item, key), peaks);
      if (req !== this.req) return;
      this.show(key, { peaks, spectrum, hiRes: true });
      this.sink.refined();
    } catch (e) {
      logWarn(`transport waveform failed: ${errorText(e)}`);
    }
  }
}
