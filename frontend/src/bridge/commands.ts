// Wrappers of the native commands this front-end calls: one small function per
// command, camelCase keys, every optional argument sent as an explicit null.
import { logWarn } from '../core/log';
import { errorText, invoke, ProgressChannel } from './bridge';
import type { FileKey } from './file-commands';

export interface FileRow {
  id: number;
  libraryId: number;
  libraryName: string;
  relativePath: string;
  fileName: string;
  extension: string;
  absolutePath: string;
  sizeBytes: number;
  modifiedAt: number;
  formatType: string | null;
  sampleRate: number | null;
  bitDepth: number | null;
  isFloat: boolean;
  channels: number | null;
  bitRate: number | null;
  durationMs: number | null;
  hasLoop: boolean;
  rating: number;
  ordinal: number;
}

export interface SortSpec {
  key: string;
  direction: 'asc' | 'desc';
}

export interface SearchFields {
  fileName: boolean;
  folderPath: boolean;
  title: boolean;
  artist: boolean;
  description: boolean;
  genre: boolean;
  ucs: boolean;
}

export interface SearchRequest {
  query: string;
  libraryId: number | null;
  libraryIds: number[] | null;
  limit: number | null;
  traceId: string | null;
  tagIds: number[] | null;
  tagMode: 'AND' | 'OR' | null;
  formatFilters: unknown | null;
  scopeDirId: number | null;
  scopeDirIds: number[] | null;
  sort: SortSpec | null;
  searchFields: SearchFields | null;
}

export interface SearchReply {
  files: FileRow[];
  indexGeneration: number;
  // The `formatFilters` keys that leave out the sound the search was asked to include (it is listed anyway).
  ensuredExcludedBy?: string[];
}

export function searchFiles(
  query: string,
  options: Partial<Omit<SearchRequest, 'query'>> & { runId?: number | null; ensureIncluded?: unknown } = {},
): Promise<SearchReply> {
  return invoke('search_files', { ensureIncluded: options.ensureIncluded ?? null, runId: options.runId ?? null, req: uiSearchRequest(query, options) });
}

// Hits of a keyword search per library, folder and tag (ids as keys).
export interface FacetCountsReply {
  noSelection?: boolean;
  libraryHits?: Record<string, number>;
  dirHits?: Record<string, number>;
  tagHits?: Record<string, number>;
  indexGeneration?: number;
}

export const getFacetCounts = (query: string, options: Partial<Omit<SearchRequest, 'query'>> = {}) =>
  invoke<FacetCountsReply>('get_facet_counts', { req: uiSearchRequest(query, options) });

function uiSearchRequest(query: string, options: Partial<Omit<SearchRequest, 'query'>>): SearchRequest {
  return {
    query,
    libraryId: options.libraryId ?? null,
    libraryIds: options.libraryIds ?? null,
    limit: options.limit ?? null,
    traceId: options.traceId ?? null,
    tagIds: options.tagIds ?? null,
    tagMode: options.tagMode ?? null,
    formatFilters: options.formatFilters ?? null,
    scopeDirId: options.scopeDirId ?? null,
    scopeDirIds: options.scopeDirIds ?? null,
    sort: options.sort ?? null,
    searchFields: options.searchFields ?? null,
  };
}

export const sortSearchResults = (sort: SortSpec, limit: number | null = null) =>
  invoke<SearchReply>('sort_search_results', { req: { sort, limit, traceId: null } });

// Rows of the last search's kept result from `offset` (`limit` of them, or the
// rest), in `sort`; in the search's own sort they are its next rows.
export const searchResultsPage = (sort: SortSpec, offset: number, limit: number | null) =>
  invoke<SearchReply>('sort_search_results', { req: { sort, limit, offset, traceId: null } });

// A similar search: the rows in rank order, the closest first (the order is
// the ranking: the native side sends no scores), and the row indexes of each
// library, folder and tag for narrowing in the window, with their counts.
export interface SimilarReply {
  files?: FileRow[];
  similarScores?: number[];
  similarFacets?: {
    libraryMembers?: Record<string, number[]>; dirMembers?: Record<string, number[]>; tagMembers?: Record<string, number[]>;
    libraryHits?: Record<string, number>; dirHits?: Record<string, number>; tagHits?: Record<string, number>;
  };
  indexGeneration?: number;
}

// Error codes the ranked searches' rejections carry.
export const SIMILAR_SEED_NOT_READY = 'SIMILAR_SEED_NOT_READY';
export const SIMILAR_SEED_MISSING = 'SIMILAR_SEED_MISSING';
export const SEMANTIC_MODEL_MISSING = 'SEMANTIC_MODEL_MISSING';

export interface SemanticReply extends SimilarReply {
  // The English text that was searched for, when the query was translated.
  translatedQuery?: string | null;
}

export const searchSemantic = (req: { query: string; limit?: number; scope: Record<string, unknown> | null; formatFilters: unknown }) =>
  invoke<SemanticReply>('search_semantic', { req });

// Whether the text model, the translator's and the audio model's files are installed (nothing is loaded).
// decoderLibrary: false once a decode found the libraries for FLAC / MP3 / AAC / Ogg missing here.
export const semanticModelStatus = () => invoke<{ textModel: boolean; translator: boolean; audioModel?: boolean; decoderLibrary?: boolean }>('semantic_model_status');

// The counts per library, folder and tag of sounds the window holds: library
// and folder counts over one list, tag counts over the other.
export const similarFacetsForKeys = (keysForLibraryCounts: FileKey[], keysForTagCounts: FileKey[]) =>
  invoke<FacetCountsReply>('similar_facets_for_keys', { keysForLibraryCounts, keysForTagCounts });

export const searchSimilar = (req: { seed: { libraryId: number; fileId: number }; scope: Record<string, unknown> | null; formatFilters: unknown }) =>
  invoke<SimilarReply>('search_similar', { req });

export const isStartupIndexReady = () => invoke<boolean>('is_startup_index_ready');
export const closeSplashscreen = () => invoke<void>('close_splashscreen');
export const setSplashTheme = (theme: string) => invoke<void>('set_splash_theme', { theme });
export const getOsTheme = () => invoke<string>('get_os_theme');
export const openHelpWindow = (theme: string, lang: string) => invoke<void>('open_help_window', { theme, lang });
// Asks the web view to release spare memory (low) or to return to normal.
export const trimWebviewMemory = (low: boolean) => invoke<void>('trim_webview_memory', { low });
export const setTitlebarColor = (colorHex: string) => invoke<void>('set_titlebar_color', { colorHex });
export const loadLayout = () => invoke<string | null>('load_layout');
export const saveLayout = (payload: string) => invoke<void>('save_layout', { payload });
export const reportSearchSnapshot = (json: string | null) => invoke<void>('report_search_snapshot', { json });
// The search last reported, as reported; null when none is held.
export const getSearchSnapshot = () => invoke<string | null>('get_search_snapshot');
export const setMcpSearchFields = (fields: SearchFields) => invoke<void>('set_mcp_search_fields', { fields });

// Playback: every playing call carries the play-end stamp (epoch shifted by
// 2^32 plus a counter), so late end notices of an earlier play are told apart.
let playEndEpoch: number | null = null;
let playEndCounter = 0;

export async function initPlayEndEpoch(): Promise<void> {
  try {
    playEndEpoch = await invoke<number>('begin_play_end_epoch');
  } catch (e) {
    logWarn(`再生終端の世代を取得できませんでした (版なしで続行): ${errorText(e)}`);
    playEndEpoch = null;
  }
}

export function nextPlayEndSeq(): number | null {
  playEndCounter++;
  return playEndEpoch === null ? null : playEndEpoch * 4294967296 + playEndCounter;
}

export interface PlaybackState {
  positionSeconds: number;
  playing: boolean;
  confirmedGeneration?: number;
}

export const playFile = (path: string) => invoke<void>('play_file', { path, playEndSeq: nextPlayEndSeq() });
export const stopAudio = () => invoke<void>('stop_audio');
export const getPlaybackState = () => invoke<PlaybackState>('get_playback_state');
export const setAudioVolume = (volume: number) => invoke<void>('set_audio_volume', { volume });
export const setAudioSpeed = (speed: number) => invoke<void>('set_audio_speed', { speed });
// True when recording trimmed old entries (the played sets are read again).
export const historyRecord = (libraryId: number, fileId: number) =>
  invoke<boolean>('history_record', { libraryId, fileId });
// Playing from a frame and moving within the playback; the play_* replies are
// the generation the engine confirms once the sound is audible.
export const playFileFrom = (path: string, fileFrame: number, playEnd: number | null) =>
  invoke<number>('play_file_from', { path, fileFrame, playEnd, playEndSeq: nextPlayEndSeq() });
export const seekAudio = (fileFrame: number, playEnd: number | null) =>
  invoke<void>('seek_audio', { fileFrame, playEnd, playEndSeq: playEnd === null ? null : nextPlayEndSeq() });
export interface AudioLoopArgs {
  start: number;
  end: number;
  enabled: boolean;
  playEnd: number | null;
  keepLoop?: boolean;
}
export const setAudioLoop = (a: AudioLoopArgs) => invoke<void>('set_audio_loop', { ...a, playEndSeq: nextPlayEndSeq() });
export interface AudioDevice {
  id: string;
  name: string;
  isDefault: boolean;
}
export const listAudioDevices = () => invoke<AudioDevice[]>('list_audio_devices');
// Check marks and play history, keyed by sound.
export interface SoundKey {
  libraryId: number;
  fileId: number;
}
export const checkKeys = () => invoke<SoundKey[]>('check_keys');
export const checkAddMany = (keys: SoundKey[]) => invoke<void>('check_add_many', { keys });
export const checkRemoveMany = (keys: SoundKey[]) => invoke<void>('check_remove_many', { keys });
export const historyPlayedKeys = () => invoke<SoundKey[]>('history_played_keys');
export const historyPlayedKeysSince = (sinceSecs: number) => invoke<SoundKey[]>('history_played_keys_since', { sinceSecs });
// A selected range dragged out of the window as an audio clip.
export interface ClipDragImage {
  width: number;
  height: number;
  rgba: number[];
  offsetX: number;
  offsetY: number;
  gauge: { track: number[]; fill: number[] } | null;
}
export interface ClipDragReply {
  dragged: boolean;
  notReady: boolean;
  error: string | null;
  dawDrop: unknown;
}
export const startClipDrag = (request: { path: string; startFrame: number; endFrame: number; speed: number; image: ClipDragImage | null; dawSend: boolean }) =>
  invoke<ClipDragReply>('start_clip_drag', { req: request });

export interface PeaksEntry {
  channels?: number;
  peaks?: number[];
}
export const getWaveformPeaks = (keys: Array<{ libraryId: number; fileId: number }>) =>
  invoke<Record<string, PeaksEntry> | PeaksEntry[]>('get_waveform_peaks', { keys });

// The transport's own overview, computed from the file by the program.
export interface TransportWaveform {
  waveform: unknown;
  zoomBaseBucket: unknown;
  // No waveform because the decoder library cannot be loaded: the loader's words.
  decoderMissing?: string | null;
}
export const extractTransportWaveform = (path: string, targetWidth: number) =>
  invoke<TransportWaveform | null>('extract_transport_waveform', { path, targetWidth });
// A zoomed part of that file from the program's multi-level peaks (null: none kept).
export interface TransportRange {
  channels: Array<{ min: number[]; max: number[] }>;
  startFrame: number;
  endFrame: number;
  baseBucket: number;
  totalFrames: number;
}
export const getTransportWaveformRange = (path: string, startFrame: number, endFrame: number, bins: number) =>
  invoke<TransportRange | null>('get_transport_waveform_range', { path, startFrame, endFrame, bins });

// Libraries.
export interface LibraryInfo {
  id: number;
  name: string;
  rootPath: string;
  displayPath?: string | null;
}
export const listLibraries = () => invoke<LibraryInfo[]>('list_libraries');
export const registerLibrary = (name: string, rootPath: string) =>
  invoke<number | { id: number }>('register_library', { name, rootPath });
export const checkLibraryContainment = (path: string) => invoke<unknown>('check_library_containment', { path });
export const pickFolder = (initialDir: string | null = null) => invoke<string | null>('pick_folder', { initialDir });

export interface ScanProgress {
  libraryId: number;
  phase: 'queued' | 'scanning' | 'analyzing' | 'embedding' | 'rebuilding' | 'done' | 'cancelled' | 'error';
  processed?: number;
  total?: number;
  currentFile?: string | null;
  error?: string | null;
  // On the final record only, when audio files were left out because their
  // names are not UTF-8: how many, and a few of their paths.
  invalidNameCount?: number;
  invalidNames?: string[];
  // On the final record only, when the readers refused audio files: how
  // many, and a few of them with the reader's (Japanese) words.
  refusedCount?: number;
  refused?: { path: string; reason: string }[];
  // On an error record only, when the scan held removals a confirmation
  // would carry out (most of the library gone, or a copy of another identity
  // in its folder lacking files): how many sounds would leave, of how many.
  heldRemovals?: number;
  registeredFiles?: number;
}
// The command answers as soon as the scan is queued; its records keep coming
// until a final phase, so the channel stays open until then (or a rejection).
export interface ScanOptions {
  // The first scan of a new library: cancelling it removes the library again.
  deleteOnCancel?: boolean;
  ucsAutotag?: boolean;
  fullScan?: boolean;
  // The user answered a rescan's question: files gone from the library's folder,
  // or missing from a copy in its place, leave the catalogue. Without it the
  // program holds such removals, as its real-time updates do.
  confirmRemovals?: boolean;
}
export function scanLibraryAsync(libraryId: number, onProgress?: (p: ScanProgress) => void, options: ScanOptions = {}): Promise<unknown> {
  const channel: ProgressChannel<ScanProgress> = new ProgressChannel<ScanProgress>((p) => {
    if (p.phase === 'done' || p.phase === 'error' || p.phase === 'cancelled') channel.close();
    onProgress?.(p);
  });
  return invoke('scan_library_async', {
    libraryId,
    onProgress: channel,
    deleteOnCancel: options.deleteOnCancel ?? false,
    ucsAutotag: options.ucsAutotag ?? false,
    fullScan: options.fullScan ?? false,
    confirmRemovals: options.confirmRemovals ?? false,
  }).catch((e: unknown) => {
    channel.close();
    throw e;
  });
}

export const logMessage = (level: 'info' | 'locate' | 'warn' | 'error', message: string) =>
  invoke<void>('log_message', { level, message });

// Scratch: sounds copied in from outside the libraries, kept in their own order.
// Their rows are file rows of library 0 whose file id is the scratch id.
export const SCRATCH_LIBRARY_ID = 0;
export const scratchList = () => invoke<FileRow[]>('scratch_list');
export const scratchCount = () => invoke<number>('scratch_count');
export const scratchRemove = (ids: number[]) => invoke<void>('scratch_remove', { ids });
export const scratchClear = () => invoke<void>('scratch_clear');
export const scratchReorder = (ids: number[]) => invoke<void>('scratch_reorder', { ids });

// Libraries that an import replaced, old id to the id that took its place.
export const getLibraryReplacements = () => invoke<Array<{ oldId: number; newId: number }>>('get_library_replacements');
