// Keeps the guide's screenshot tags in step with the images: each `img` whose
// source is one of the generated shots gets `width` and `height` set to the
// image's pixel size. Nothing else in the page changes, byte for byte.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// The pixel size a PNG states in its header (the IHDR chunk right after the signature).
export function pngSize(bytes) {
  if (bytes.length < 24 || PNG_SIGNATURE.some((b, i) => bytes[i] !== b)
    || String.fromCharCode(bytes[12], bytes[13], bytes[14], bytes[15]) !== 'IHDR') {
    throw new Error('not a PNG image');
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

const VALUE = `(?:"[^"]*"|'[^']*'|[^\\s"'>]+)`;

// Sets one attribute's value in a tag's text, or adds the attribute right
// after the one named `after` when the tag has none.
function setAttribute(tag, name, value, after) {
  const present = new RegExp(`(\\s${name}\\s*=\\s*)${VALUE}`);
  if (present.test(tag)) return tag.replace(present, `$1"${value}"`);
  return tag.replace(new RegExp(`(\\s${after}\\s*=\\s*${VALUE})`), `$1 ${name}="${value}"`);
}

// The page with every chosen `img` sized to its image. `sizeOf(src)` gives
// { width, height } for a source to update, or null to leave the tag alone.
export function updateImageSizes(html, sizeOf) {
  return html.replace(/<img\b[^>]*>/g, (tag) => {
    const src = tag.match(/\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/);
    if (!src) return tag;
    const size = sizeOf(src[1] ?? src[2] ?? src[3]);
    if (!size) return tag;
    return setAttribute(setAttribute(tag, 'width', size.width, 'src'), 'height', size.height, 'width');
  });
}
