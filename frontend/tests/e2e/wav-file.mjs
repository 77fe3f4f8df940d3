// A small 16-bit WAV file at 48 kHz for the journeys' libraries: `frames`
// frames of `channels` channels (10 ms mono unless told); `phase` makes each
// one's samples its own, so no two files are the same sound.
export function wav(phase, { channels = 1, frames = 480 } = {}) {
  const body = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames * channels; i++) body.writeInt16LE(Math.round(Math.sin((i + phase) * 0.1) * 8000), i * 2);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + body.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(channels, 22); h.writeUInt32LE(48000, 24);
  h.writeUInt32LE(48000 * channels * 2, 28); h.writeUInt16LE(channels * 2, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
  h.writeUInt32LE(body.length, 40);
  return Buffer.concat([h, body]);
}
