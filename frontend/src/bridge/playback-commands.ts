// Commands of the transport beyond playing itself: the similar segments of a
// row and dragging the playing file out, typed.
import { invoke } from './bridge';

export const similarSegmentsSelect = <R>(seed: unknown, target: unknown) => invoke<R>('similar_segments_select', { req: { seed, target } });
// Computes segments ahead of their asking.
export const similarSegmentsPrefetch = (seed: unknown, targets: unknown[]) =>
  invoke<void>('similar_segments_prefetch', { req: { seed, targets } });

// A drop on a DAW answers what it needs to send the files there, or why the DAW did not take them.
export const startFilesDrag = (paths: string[], dawSend: boolean, dawItems: Array<{ libraryId: number; fileId: number }>) =>
  invoke<{ dawDrop?: unknown; dawRefused?: string | null } | null>('start_files_drag', { paths, dawSend, dawItems });
