import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { RowWaveformPainter, type RowWave } from '../../src/results/row-waveforms';

const colors = { wave: '#777', played: '#48f', cursor: '#fff' };
const canvas = (w = 120, h = 20) => ({ clientWidth: w, clientHeight: h }) as unknown as HTMLCanvasElement;
const peaks = { min: [-0.5, -0.2], max: [0.4, 0.3] };
const wave = (over: Partial<RowWave> = {}): RowWave => ({ peaks, progress: -1, range: null, ...over });

describe('row waveform canvases', () => {
  beforeEach(() => vi.stubGlobal('window', { devicePixelRatio: 1 }));
  afterEach(() => vi.unstubAllGlobals());

  test('a canvas that already shows the same waveform is not drawn again', () => {
    const draw = vi.fn();
    const painter = new RowWaveformPainter(draw);
    const c = canvas();
    painter.paint(c, wave(), colors);
    painter.paint(c, wave(), colors);
    painter.paint(c, { ...wave(), range: null }, { ...colors });
    expect(draw).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['new peaks arrive', wave({ peaks: { min: [-1], max: [1] } }), colors, canvas()],
    ['the peaks go away', wave({ peaks: null }), colors, canvas()],
    ['the play position moves', wave({ progress: 0.25 }), colors, canvas()],
    ['a range is chosen', wave({ range: { start: 0.1, end: 0.4 } }), colors, canvas()],
    ['the theme changes its colours', wave(), { ...colors, wave: '#333' }, canvas()],
    ['the canvas is resized', wave(), colors, canvas(200, 20)],
  ])('drawn again when %s', (_name, next, nextColors, nextSize) => {
    const draw = vi.fn();
    const painter = new RowWaveformPainter(draw);
    const c = canvas() as unknown as { clientWidth: number; clientHeight: number };
    painter.paint(c as unknown as HTMLCanvasElement, wave(), colors);
    c.clientWidth = nextSize.clientWidth;
    painter.paint(c as unknown as HTMLCanvasElement, next, nextColors);
    expect(draw).toHaveBeenCalledTimes(2);
    expect(draw.mock.calls[1]![1]).toBe(next.peaks);
  });

  test('each canvas keeps its own record', () => {
    const draw = vi.fn();
    const painter = new RowWaveformPainter(draw);
    painter.paint(canvas(), wave(), colors);
    painter.paint(canvas(), wave(), colors);
    expect(draw).toHaveBeenCalledTimes(2);
  });
});
