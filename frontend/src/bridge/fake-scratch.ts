// The scratch area as the fake back end keeps it: a list of copied sounds in
// their stored order, answering the scratch commands with the program's reply
// shapes and telling every change through `scratch-changed`.

export interface FakeScratchItem {
  id: number;
  fileName: string;
  absolutePath?: string;
  durationMs?: number;
}

// A scratch row as the program sends it: a file row of library 0 whose id is
// the scratch id, named "スクラッチ", with its 0-based place in the list.
function scratchRow(item: FakeScratchItem, ordinal: number) {
  const dot = item.fileName.lastIndexOf('.');
  const ext = dot > 0 ? item.fileName.slice(dot + 1).toLowerCase() : '';
  return {
    id: item.id, libraryId: 0, libraryName: 'スクラッチ', relativePath: item.fileName, fileName: item.fileName,
    extension: ext, absolutePath: item.absolutePath ?? `/scratch/${item.id}/${item.fileName}`,
    sizeBytes: 1000, modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null,
    durationMs: item.durationMs ?? 1000, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal,
  };
}

// The given ids first, in the given order (unknown ones ignored), then the others as they were.
export function reorderedIds(current: readonly number[], wanted: readonly number[]): number[] {
  const known = new Set(current);
  const first = [...new Set(wanted)].filter((id) => known.has(id));
  const taken = new Set(first);
  return [...first, ...current.filter((id) => !taken.has(id))];
}

interface ScratchHost {
  reply(name: string, value: (args: Record<string, unknown>) => unknown): unknown;
  emit(event: string, payload: unknown): void;
}

export class FakeScratchStore {
  private items: FakeScratchItem[];

  constructor(private readonly host: ScratchHost, items: readonly FakeScratchItem[]) {
    this.items = [...items];
    const ids = (a: Record<string, unknown>) => new Set(((a.ids as number[] | undefined) ?? []).map(Number));
    host.reply('scratch_list', () => this.items.map((item, i) => scratchRow(item, i)));
    host.reply('scratch_count', () => this.items.length);
    host.reply('scratch_remove', (a) => {
      const gone = ids(a);
      this.change(this.items.filter((item) => !gone.has(item.id)));
      return null;
    });
    host.reply('scratch_clear', () => {
      this.change([]);
      return null;
    });
    host.reply('scratch_reorder', (a) => {
      const byId = new Map(this.items.map((item) => [item.id, item]));
      this.change(reorderedIds(this.items.map((item) => item.id), ((a.ids as number[] | undefined) ?? []).map(Number)).map((id) => byId.get(id)!));
      return null;
    });
  }

  get ids(): number[] {
    return this.items.map((item) => item.id);
  }

  private change(items: FakeScratchItem[]): void {
    this.items = items;
    // As the program does: the event follows the reply.
    setTimeout(() => this.host.emit('scratch-changed', { count: this.items.length }), 0);
  }
}
