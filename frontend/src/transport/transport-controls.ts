// The transport's controls as templates: the sound's name and format, the
// locate button, the similar-segment stepper, the zoom slider, speed and
// volume, the time, the seek bar and the row of buttons. They read the panel
// and report through its events; the panel lays them out.
import { html, nothing } from 'lit';
import { msg, str } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import { formatCount, formatTypeLabel } from '../core/format';
import { bindingText } from '../core/shortcuts';
import type { AppTransport } from './app-transport';
import { formatPlayLength, sliderToSpeed, speedToSlider } from './playback-rules';
import { icons } from './transport-icons';
import { sliderOfZoom, zoomFactor, zoomReadout, ZOOM_SLIDER_STEPS } from './viewport';
import { fileLoop } from './wave-painter';
import './ov-compact-slider';

// "WAV / 48,000 Hz / 24 bit / 2 ch"
export function formatLine(r: FileRow): string {
  const parts: string[] = [];
  if (r.formatType) parts.push(formatTypeLabel(r.formatType).toUpperCase());
  if (r.sampleRate) parts.push(`${formatCount(r.sampleRate)} Hz`);
  if (r.bitDepth) parts.push(r.isFloat ? `${r.bitDepth}f` : `${r.bitDepth} bit`);
  else if (r.bitRate) parts.push(`${formatCount(r.bitRate)} kbps`);
  if (r.channels) parts.push(`${r.channels} ch`);
  return parts.join(' / ');
}

const bubble = (t: AppTransport, slider: 'zoom' | 'volume' | 'pitch') =>
  t.readout?.slider === slider ? html`<span class="bubble">${t.readout.text}</span>` : nothing;

function shortcutSuffix(t: AppTransport, action: string): string {
  const first = t.shortcuts?.bindings(action)[0];
  return first ? ` (${bindingText(first)})` : '';
}

function toggle(t: AppTransport, name: string, on: boolean, glyph: unknown, label: string) {
  return html`<button class="toggle ${name}" aria-pressed=${on} aria-label=${label} title=${label}
    @click=${() => emit(t, `${name}-toggled`, { value: !on })}>${glyph}</button>`;
}

export function renderName(t: AppTransport) {
  const item = t.item;
  return html`<span class="name-block" @pointerdown=${t.drags.onNamePress} @pointermove=${t.drags.onNameMove} @pointerup=${() => t.drags.cancelNamePress()}>
    <span class="name" title=${item?.absolutePath ?? ''}>${item ? item.fileName : msg('サウンドが選ばれていません', { id: 'transport.no-selection' })}</span>
    ${item ? html`<span class="meta">${formatLine(item)}</span>` : nothing}
  </span>`;
}

export function renderLocate(t: AppTransport) {
  const label = msg('再生中のファイルをリストで選択', { id: 'transport.locate-playing' });
  return html`<button class="locate" ?disabled=${!t.item} aria-label=${label} title=${label}
    @click=${() => emit(t, 'locate-playing-requested')}>${icons.locate}</button>`;
}

export function renderSegmentNav(t: AppTransport) {
  if (!t.segmentNav) return nothing;
  const prev = msg('前の類似区間', { id: 'transport.segment-prev' }) + shortcutSuffix(t, 'segmentPrev');
  const next = msg('次の類似区間', { id: 'transport.segment-next' }) + shortcutSuffix(t, 'segmentNext');
  const computing = t.segmentHint === 'computing';
  return html`<span class="segments">
    <span class="seg-icon" title=${msg('類似区間', { id: 'transport.segment-icon' })}>${icons.segments}</span>
    <button class="seg-prev" aria-label=${prev} title=${prev} @click=${() => emit(t, 'segment-step-requested', { dir: -1 })}>${icons.prev}</button>
    <span class="seg-count">${computing
      ? html`<span class="spin small" role="status" aria-label=${msg('計算中…', { id: 'transport.segment-computing' })}></span>`
      : t.segments.count(t.segmentPosition)}</span>
    <button class="seg-next" aria-label=${next} title=${next} @click=${() => emit(t, 'segment-step-requested', { dir: 1 })}>${icons.next}</button>
  </span>`;
}

export function renderZoom(t: AppTransport) {
  const F = t.frames;
  const zoom = t.zoom;
  const enabled = zoom.enabled;
  const maxF = enabled ? zoom.maxFactor() : 1;
  const label = msg('ズーム', { id: 'transport.zoom-slider' });
  return html`<span class="zoom" title=${msg('ダブルクリックでズームをリセット', { id: 'transport.zoom-reset-title' })}>
    <span class="zoom-icon">${icons.zoom}</span>
    <ov-compact-slider class="zoom-slider" min="0" max=${ZOOM_SLIDER_STEPS} .value=${sliderOfZoom(zoomFactor(zoom.viewport, F), maxF)}
      ?disabled=${!enabled} aria-label=${label}
      @value-changed=${(e: CustomEvent<{ value: number }>) => {
        const next = zoom.setFromSlider(e.detail.value, t.zoomCentre());
        t.readout = { slider: 'zoom', text: msg(str`x ${zoomReadout(zoomFactor(next, t.frames))}`, { id: 'transport.zoom-readout' }) };
      }}
      @slider-commit=${() => (t.readout = null)} @dblclick=${() => { t.readout = null; zoom.set(null); }}></ov-compact-slider>
    ${bubble(t, 'zoom')}
  </span>`;
}

function renderSliders(t: AppTransport) {
  const pitchLabel = msg('再生ピッチ', { id: 'transport.pitch-slider' });
  const volumeLabel = msg('音量', { id: 'transport.volume-slider' });
  const pitchText = msg(str`${t.pitchPercent}%`, { id: 'transport.pitch-readout' });
  return html`
    <span class="group speed" title=${t.compact ? pitchText : msg('ダブルクリックで100%に戻す', { id: 'transport.pitch-reset-title' })}>
      <span class="icon ${t.pitchPercent !== 100 ? 'changed' : ''}">${icons.speed}</span>
      <ov-compact-slider class="pitch" .value=${Math.round(speedToSlider(t.pitchPercent))} aria-label=${pitchLabel}
        @value-changed=${(e: CustomEvent<{ value: number }>) => {
          const p = sliderToSpeed(e.detail.value);
          t.readout = { slider: 'pitch', text: msg(str`${p}%`, { id: 'transport.pitch-readout' }) };
          emit(t, 'pitch-changed', { value: p });
        }}
        @slider-commit=${() => (t.readout = null)}
        @dblclick=${() => emit(t, 'pitch-changed', { value: 100 })}></ov-compact-slider>
      ${t.compact ? bubble(t, 'pitch') : html`<span class="readout">${pitchText}</span>`}
    </span>
    <span class="group volume">
      <span class="icon">${icons.volume}</span>
      <ov-compact-slider class="volume" .value=${t.volumePercent} aria-label=${volumeLabel}
        @value-changed=${(e: CustomEvent<{ value: number }>) => {
          t.readout = { slider: 'volume', text: msg(str`${e.detail.value}%`, { id: 'transport.volume-readout' }) };
          emit(t, 'volume-changed', { value: e.detail.value });
        }}
        @slider-commit=${() => (t.readout = null)}
        @dblclick=${() => emit(t, 'volume-changed', { value: 100 })}></ov-compact-slider>
      ${bubble(t, 'volume')}
    </span>`;
}

// The current time is written by the position tracker, never by the template.
const renderTime = (t: AppTransport) => html`<span class="time"><span class="time-now"></span> / ${formatPlayLength(t.lengthSec)}</span>`;

export function renderSeekBar(t: AppTransport) {
  const loop = fileLoop(t.item);
  const F = t.frames;
  return html`<div class="seek" @click=${(e: MouseEvent) => {
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    t.seekClick((e.clientX - box.left) / box.width);
  }}><span class="seek-fill"></span>
    ${loop && F > 0
      ? html`<span class="loop-mark" style="left:min(${(loop.start / F) * 100}%, calc(100% - 6px))"></span>
          <span class="loop-mark" style="left:${(loop.end / F) * 100}%"></span>`
      : nothing}</div>`;
}

export function renderControls(t: AppTransport) {
  const item = t.item;
  const playLabel = msg('再生', { id: 'transport.play-button' });
  const similarLabel = msg('類似サウンドを検索', { id: 'transport.find-similar' });
  const compactLabel = t.compact ? msg('通常表示', { id: 'transport.expand-button' }) : msg('コンパクト表示', { id: 'transport.compact-button' });
  const compactTitle = t.compact ? msg('通常表示に切り替え', { id: 'transport.expand-title' }) : msg('コンパクト表示に切り替え', { id: 'transport.compact-title' });
  return html`<div class="controls">
    <button class="play" ?disabled=${!item} aria-label=${playLabel} title=${playLabel} @click=${() => t.play()}>${t.spinner
      ? html`<span class="spin small"></span>` : icons.play}</button>
    <button class="stop" aria-label=${msg('停止', { id: 'transport.stop-button' })} title=${msg('停止', { id: 'transport.stop-button' })}
      @click=${() => emit(t, 'stop-requested')}>${icons.stop}</button>
    <button class="similar" ?disabled=${!item} aria-label=${similarLabel} title=${similarLabel}
      @click=${() => item && emit(t, 'find-similar-requested', { libraryId: item.libraryId, fileId: item.id, fileName: item.fileName })}>${icons.similar}</button>
    ${toggle(t, 'loop', t.loopOn, icons.loop, msg('ループ再生', { id: 'transport.loop-toggle' }))}
    ${toggle(t, 'autoplay', t.autoPlayOn, icons.autoPlay, msg('自動再生', { id: 'transport.autoplay-toggle' }))}
    ${toggle(t, 'continuous', t.continuousOn, icons.continuous, msg('連続再生', { id: 'transport.continuous-toggle' }))}
    ${t.compact
      ? html`<span class="centre">${renderName(t)}${renderLocate(t)}${renderTime(t)}${renderSeekBar(t)}</span>`
      : html`<span class="spacer"></span>`}
    ${renderSliders(t)}
    ${t.compact ? nothing : renderTime(t)}
    <button class="compact-toggle" aria-label=${compactLabel} title=${compactTitle}
      @click=${() => emit(t, 'compact-toggled', { value: !t.compact })}>${t.compact ? icons.expand : icons.compact}</button>
  </div>`;
}
