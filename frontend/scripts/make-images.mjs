// Draws the program's images (application icon, maker logos, the mascot and
// its splash variants) into public/resources/ as PNG files. Run once after
// changing the drawings; the files are committed.
import { deflateSync } from 'node:zlib';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';

const out = new URL('../public/resources/', import.meta.url);
mkdirSync(out, { recursive: true });

function crc32(buf) {
  let c;
  const table = crc32.table ??= Array.from({ length: 256 }, (_, n) => {
    c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  let crc = 0xffffffff;
  for (const b of buf) crc = table[(crc ^ b) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function png(w, h, rgba) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) rgba.copy(raw, y * (w * 4 + 1) + 1, y * w * 4, (y + 1) * w * 4);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// A canvas with coverage-sampled shapes (4x4 samples per pixel for soft edges).
function draw(w, h, shapes) {
  const buf = Buffer.alloc(w * h * 4);
  const S = 4;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < S; sy++) {
        for (let sx = 0; sx < S; sx++) {
          const px = x + (sx + 0.5) / S;
          const py = y + (sy + 0.5) / S;
          // Later shapes are painted over earlier ones (premultiplied "over");
          // a fully transparent shape cuts a hole instead.
          let sr = 0, sg = 0, sb = 0, sa = 0;
          for (const s of shapes) {
            if (!s.hit(px, py)) continue;
            const ca = (s.color[3] ?? 255) / 255;
            if (ca === 0) { sr = sg = sb = sa = 0; continue; }
            sr = s.color[0] * ca + sr * (1 - ca);
            sg = s.color[1] * ca + sg * (1 - ca);
            sb = s.color[2] * ca + sb * (1 - ca);
            sa = ca + sa * (1 - ca);
          }
          r += sr; g += sg; b += sb; a += sa * 255;
        }
      }
      const n = S * S;
      const i = (y * w + x) * 4;
      const alpha = a / n;
      buf[i] = alpha ? Math.round((r / n) * 255 / alpha) : 0;
      buf[i + 1] = alpha ? Math.round((g / n) * 255 / alpha) : 0;
      buf[i + 2] = alpha ? Math.round((b / n) * 255 / alpha) : 0;
      buf[i + 3] = Math.round(alpha);
    }
  }
  return png(w, h, buf);
}

const roundRect = (x0, y0, x1, y1, rad, color) => ({
  color,
  hit: (x, y) => {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const cx = Math.min(Math.max(x, x0 + rad), x1 - rad);
    const cy = Math.min(Math.max(y, y0 + rad), y1 - rad);
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad;
  },
});
const circle = (cx, cy, rad, color) => ({ color, hit: (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad });
const rect = (x0, y0, x1, y1, color) => ({ color, hit: (x, y) => x >= x0 && x <= x1 && y >= y0 && y <= y1 });

// The icon: a waveform of bars on a dark rounded tile.
function icon(size) {
  const s = size / 256;
  const bars = [30, 60, 110, 160, 120, 190, 140, 80, 120, 60, 30].map((hgt, i) => {
    const x = 48 + i * 15;
    return roundRect(x * s, (128 - hgt / 2) * s, (x + 9) * s, (128 + hgt / 2) * s, 4.5 * s, [74, 158, 255]);
  });
  return draw(size, size, [roundRect(8 * s, 8 * s, 248 * s, 248 * s, 48 * s, [30, 33, 40]), ...bars]);
}

// The maker's mark: a "T" in a ring, light on dark or dark on light.
function logo(fg) {
  return draw(60, 64, [
    circle(30, 32, 27, fg), circle(30, 32, 22, [0, 0, 0, 0]),
    rect(17, 19, 43, 25, fg), rect(27, 19, 33, 47, fg),
  ].map((sh) => sh));
}

// The mascot: a round face whose colour and expression change per variant,
// drawn at the image's height and centred across its width.
function mascot(width, height, body, mouth) {
  const s = height / 500;
  const dx = (width - height) / 2;
  const shapes = [
    circle(250 * s, 270 * s, 200 * s, body),
    circle(180 * s, 230 * s, 28 * s, [255, 255, 255]), circle(320 * s, 230 * s, 28 * s, [255, 255, 255]),
    circle(186 * s, 236 * s, 14 * s, [30, 33, 40]), circle(326 * s, 236 * s, 14 * s, [30, 33, 40]),
    circle(150 * s, 300 * s, 22 * s, [255, 160, 170, 160]), circle(350 * s, 300 * s, 22 * s, [255, 160, 170, 160]),
    ...mouth(s),
    roundRect(120 * s, 60 * s, 380 * s, 120 * s, 30 * s, [30, 33, 40]),
    circle(120 * s, 140 * s, 45 * s, [30, 33, 40]), circle(380 * s, 140 * s, 45 * s, [30, 33, 40]),
  ].map((sh) => ({ color: sh.color, hit: (x, y) => sh.hit(x - dx, y) }));
  return draw(width, height, shapes);
}
const mouths = {
  a: (s) => [roundRect(215 * s, 315 * s, 285 * s, 345 * s, 15 * s, [120, 40, 50])],
  b: (s) => [circle(250 * s, 330 * s, 26 * s, [120, 40, 50])],
  c: (s) => [roundRect(200 * s, 320 * s, 300 * s, 335 * s, 7 * s, [120, 40, 50])],
  d: (s) => [roundRect(205 * s, 318 * s, 295 * s, 352 * s, 17 * s, [120, 40, 50])],
  e: (s) => [roundRect(225 * s, 310 * s, 275 * s, 360 * s, 25 * s, [120, 40, 50])],
};
const bodies = { a: [74, 158, 255], b: [70, 167, 88], c: [255, 178, 36], d: [142, 78, 198], e: [229, 72, 77] };

writeFileSync(new URL('app-icon.png', out), icon(256));
writeFileSync(new URL('corporate-logo-dark.png', out), logo([224, 224, 224]));
writeFileSync(new URL('corporate-logo-light.png', out), logo([40, 40, 40]));
for (const v of Object.keys(bodies)) writeFileSync(new URL(`orvane-chan_${v}.png`, out), mascot(500, 500, bodies[v], mouths[v]));
writeFileSync(new URL('orvane-chan.png', out), mascot(1000, 800, bodies.a, mouths.a));

// The help page shows the icon and the logos too, from its own images folder.
const help = new URL('../public/help/images/', import.meta.url);
mkdirSync(help, { recursive: true });
for (const name of ['app-icon.png', 'corporate-logo-dark.png', 'corporate-logo-light.png'])
  copyFileSync(new URL(name, out), new URL(name, help));
