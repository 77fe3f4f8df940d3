// Start-up notices about a missing library folder, held back while the library
// locations check decides whether its dialog will open for that library: the
// dialog shows the same problem, so the toast would only repeat it.
//
// undecided: start-up notices wait; awaiting: those of the dialog's libraries
// wait; shown: one start-up notice per dialog library is dropped; idle: all show.
// A notice that is not a start-up one always shows at once.
export type RootToastPhase = 'undecided' | 'awaiting' | 'shown' | 'idle';

export interface RootNotice {
  libraryId: number;
  atStartup: boolean;
  show: () => void;
}

export class StartupRootToastGate {
  private phaseNow: RootToastPhase = 'undecided';
  private held: RootNotice[] = [];
  private targets = new Set<number>();

  constructor(private readonly log: (text: string) => void) {}

  get phase(): RootToastPhase {
    return this.phaseNow;
  }

  get waiting(): readonly RootNotice[] {
    return this.held;
  }

  offer(n: RootNotice): void {
    if (!n.atStartup) return n.show();
    switch (this.phaseNow) {
      case 'undecided':
        this.held.push(n);
        return;
      case 'awaiting':
        if (this.targets.has(n.libraryId)) this.held.push(n);
        else n.show();
        return;
      case 'shown':
        if (this.targets.delete(n.libraryId)) this.log(`起動時の通知を省略しました (ライブラリの場所の確認に表示済み): ライブラリ ${n.libraryId}`);
        else n.show();
        return;
      case 'idle':
        n.show();
    }
  }

  // The check's answer: the libraries the dialog will show, or null when it will not open.
  decide(dialogLibraries: readonly number[] | null): void {
    if (this.phaseNow !== 'undecided') return;
    if (dialogLibraries === null) {
      this.moveTo('idle');
      return;
    }
    this.targets = new Set(dialogLibraries);
    this.moveTo('awaiting');
  }

  opened(): void {
    if (this.phaseNow === 'awaiting') this.moveTo('shown');
  }

  // The dialog will not (or did not) open by itself: nothing is held back any more.
  release(): void {
    if (this.phaseNow !== 'undecided' && this.phaseNow !== 'awaiting') return;
    this.targets.clear();
    this.moveTo('idle');
  }

  private moveTo(phase: RootToastPhase): void {
    this.phaseNow = phase;
    const again = this.held;
    this.held = [];
    for (const n of again) this.offer(n);
  }
}
