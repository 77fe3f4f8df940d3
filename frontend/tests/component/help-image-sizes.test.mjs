// The screenshot generator's upkeep of the guide: the pixel size read from a
// PNG header, and the `img` tags' width and height set to it with the rest of
// the page left byte for byte as it was.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { pngSize, updateImageSizes } from '../../scripts/help-shots/image-sizes.mjs';

// The first bytes of a PNG: signature, IHDR length and type, width, height, the rest of IHDR.
function pngHeader(width, height, type = 'IHDR') {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
  bytes.set([...type].map((c) => c.charCodeAt(0)), 12);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  bytes.set([8, 6, 0, 0, 0], 24);
  return bytes;
}

const SIZES = { 'images/en/a.png': { width: 880, height: 412 }, 'images/ja/b.png': { width: 1200, height: 70000 } };
const sizeOf = (src) => SIZES[src] ?? null;

describe('help image sizes', () => {
  test('the size comes from the PNG header, also from a view into a larger buffer', () => {
    assert.deepEqual(pngSize(pngHeader(880, 412)), { width: 880, height: 412 });
    assert.deepEqual(pngSize(pngHeader(70000, 1)), { width: 70000, height: 1 });
    const inside = new Uint8Array(40);
    inside.set(pngHeader(3, 5), 7);
    assert.deepEqual(pngSize(inside.subarray(7)), { width: 3, height: 5 });
  });

  test('what is not a PNG header is refused', () => {
    for (const bytes of [new Uint8Array(0), pngHeader(1, 1).subarray(0, 20), new Uint8Array(33).fill(0x89), pngHeader(1, 1, 'IDAT')]) {
      assert.throws(() => pngSize(bytes), /not a PNG/);
    }
  });

  const cases = [
    ['both sizes replaced, the rest kept',
      '<p><img class="shot" src="images/en/a.png" width="880" height="560" alt="A, wide" /></p>',
      '<p><img class="shot" src="images/en/a.png" width="880" height="412" alt="A, wide" /></p>'],
    ['attributes in any order, across lines, with single quotes or none',
      "<img\n  height='9' alt=\"x\"\n  src='images/ja/b.png' width=10>",
      "<img\n  height=\"70000\" alt=\"x\"\n  src='images/ja/b.png' width=\"1200\">"],
    ['missing sizes are added after the source',
      '<img src="images/en/a.png" alt="a">',
      '<img src="images/en/a.png" width="880" height="412" alt="a">'],
    ['a missing height is added after the width, wherever that stands',
      '<img width="3" alt="a" src="images/en/a.png">',
      '<img width="880" height="412" alt="a" src="images/en/a.png">'],
    ['an image the caller does not size is left alone',
      '<img src="images/app-icon.png" width="64" height="64" alt="" />',
      '<img src="images/app-icon.png" width="64" height="64" alt="" />'],
    ['look-alike attributes and text outside tags are not touched',
      '<img data-width="1" srcset="images/ja/b.png 2x" src="images/en/a.png" data-height="2" width="1" height="2">width="5" <b width="6">',
      '<img data-width="1" srcset="images/ja/b.png 2x" src="images/en/a.png" data-height="2" width="880" height="412">width="5" <b width="6">'],
    ['several tags on one line each get their own size',
      '<img src="images/en/a.png" width="1" height="1"><img src="images/ja/b.png" width="1" height="1"><img alt="no source">',
      '<img src="images/en/a.png" width="880" height="412"><img src="images/ja/b.png" width="1200" height="70000"><img alt="no source">'],
  ];
  for (const [name, before, after] of cases) {
    test(name, () => assert.equal(updateImageSizes(before, sizeOf), after));
  }

  test('a page whose sizes are already right comes back identical, line endings and all', () => {
    const page = '<!doctype html>\r\n<html lang="ja">\r\n  <img class="shot" src="images/en/a.png" width="880" height="412" alt="日本語" />\r\n</html>\r\n';
    assert.equal(updateImageSizes(page, sizeOf), page);
  });
});
