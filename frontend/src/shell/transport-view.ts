// The transport as the shell wires it: the loaded sound and the playback
// state come down from the playback orchestrator, the transport's requests go
// back to it, and its switches and sizes to the layout.
import { html } from 'lit';
import type { FileRow } from '../bridge/commands';
import { lastMade } from '../core/memo';
import { dawTarget } from '../dialogs/daw-flow';
import { isModalOpen } from '../core/modal';
import { locatePlaying } from '../tabs/locate-playing';
import type { PlaybackOrchestrator, TransportSelection } from '../transport/playback-orchestrator';
import type { Layout } from '../layout/schema';
import type { MouseBindings, Shortcuts } from '../core/shortcuts';
import type { TabActionContext } from '../tabs/tab-actions';
import '../transport/app-transport';

// What the transport bar reads of the window; the shell is one.
export interface TransportHost {
  readonly current: FileRow | null;
  readonly layout: Layout;
  readonly mouse: MouseBindings;
  play(row: FileRow | null | undefined): void;
  readonly playSeq: number;
  readonly playback: PlaybackOrchestrator;
  readonly playing: boolean;
  setLayout(patch: Layout): void;
  readonly shortcuts: Shortcuts;
  tabContext(): TabActionContext;
}

type Value<T> = CustomEvent<{ value: T }>;

const enginePlayback = lastMade((loop: PlaybackOrchestrator['engineLoop'], playEnd: PlaybackOrchestrator['enginePlayEnd']) => ({ loop, playEnd }));

export function renderTransport(shell: TransportHost, transportH: number) {
  const l = shell.layout;
  const p = shell.playback;
  const set = (key: string) => (e: Value<boolean>) => shell.setLayout({ [key]: e.detail.value });
  return html`<app-transport .item=${shell.current} .playing=${shell.playing} .playSeq=${shell.playSeq}
    .volumePercent=${Number(l.volumePercent ?? 100)} .pitchPercent=${Number(l.pitchPercent ?? 100)}
    .loopOn=${l.loopOn === true} .autoPlayOn=${l.autoPlayOn === true} .continuousOn=${l.continuousOn === true}
    .compact=${l.transportCompact === true} .totalSec=${p.totalSec} .totalFrames=${p.totalFrames}
    .loadSeq=${p.loadSeq} .startedLoadSeq=${p.startedLoadSeq}
    .preparingGen=${p.preparingGen} .preparingStartSec=${p.preparingStartSec}
    .enginePlayback=${enginePlayback(p.engineLoop, p.enginePlayEnd)}
    .segmentNav=${p.segmentNav} .segmentPosition=${p.segmentPosition}
    @segment-step-requested=${(e: CustomEvent<{ dir: 1 | -1 }>) => p.stepSegments(e.detail.dir)}
    .dawTargetName=${dawTarget()}
    @daw-transport-send-requested=${(e: CustomEvent<{ whole: boolean }>) => p.sendLoadedToDaw(e.detail.whole)}
    @daw-drop-send=${(e: CustomEvent<Parameters<PlaybackOrchestrator['daw']['dropSend']>[0]>) => void p.daw.dropSend(e.detail)}
    @selection-committed=${(e: CustomEvent<TransportSelection | null>) => p.onSelectionCommitted(e.detail)}
    .mouseBindings=${shell.mouse} .shortcuts=${shell.shortcuts}
    style=${l.transportCompact === true ? '' : `height:${transportH}px`}
    @loop-toggled=${(e: Value<boolean>) => p.setLoop(e.detail.value)}
    @autoplay-toggled=${set('autoPlayOn')}
    @continuous-toggled=${set('continuousOn')}
    @compact-toggled=${set('transportCompact')}
    @seek-requested=${(e: CustomEvent<{ ratio: number }>) => p.seekRatio(e.detail.ratio, 'transport')}
    @range-play-requested=${(e: CustomEvent<{ start: number; end: number; segment?: boolean }>) => void p.playRange(e.detail.start, e.detail.end, e.detail.segment === true)}
    @range-playback-cleared=${() => p.clearRange()}
    @playback-audible=${(e: CustomEvent<{ generation: number }>) => p.onAudible(e.detail.generation)}
    @play-requested=${(e: CustomEvent<{ item: FileRow }>) => void shell.play(e.detail.item)}
    @stop-requested=${() => void p.stop()}
    @playback-ended=${() => p.onTransportEnded()}
    @transport-position=${(e: CustomEvent<{ progress: number }>) => p.setProgress(e.detail.progress)}
    @locate-playing-requested=${() => !isModalOpen() && void locatePlaying(shell.tabContext())}
    @volume-changed=${(e: Value<number>) => p.setVolume(e.detail.value)}
    @pitch-changed=${(e: Value<number>) => p.setPitch(e.detail.value)}></app-transport>`;
}
