// Turns the front-end's build output into one C++ source file: every file as a
// brotli stream keyed by its path from the output root (byte-identical files
// share one stream), its content type and decoded size, and for each HTML page
// the CSP hash sources of its inline scripts in document order.
// Usage: node embed-assets.mjs <dist folder> <output .cpp>
import { createHash } from 'node:crypto';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

const [dist, out] = process.argv.slice(2);
if (!dist || !out) {
  console.error('usage: embed-assets.mjs <dist> <out.cpp>');
  process.exit(2);
}

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json' };

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}

// Inline scripts only: a script element with a src attribute has no body to hash.
export function inlineScriptHashes(html) {
  const hashes = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (/\bsrc\s*=/.test(m[1])) continue;
    hashes.push(`'sha256-${createHash('sha256').update(m[2], 'utf8').digest('base64')}'`);
  }
  return hashes;
}

const PACKED_FORMATS = new Set(['.png', '.jpg', '.jpeg', '.webp', '.woff2', '.gif']);
const files = walk(dist).sort();
let body = '';
const entries = [];
// One stream per distinct content, found by the content's digest.
const streams = new Map();
let storedTotal = 0;
let decodedTotal = 0;
files.forEach((file, i) => {
  const key = '/' + relative(dist, file).split(sep).join('/');
  const bytes = readFileSync(file);
  const ext = key.slice(key.lastIndexOf('.'));
  const mime = MIME[ext] ?? 'application/octet-stream';
  const digest = createHash('sha256').update(bytes).digest('hex');
  let stream = streams.get(digest);
  if (!stream) {
    // Images are compressed already: the highest quality only costs build time there.
    const quality = PACKED_FORMATS.has(ext) ? 5 : zlib.BROTLI_MAX_QUALITY;
    const packed = brotliCompressSync(bytes, {
      params: { [zlib.BROTLI_PARAM_QUALITY]: quality, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    stream = { name: `kStream${streams.size}`, length: packed.length };
    streams.set(digest, stream);
    storedTotal += packed.length;
    body += `alignas(16) const unsigned char ${stream.name}[] = {${Array.from(packed, (b) => b).join(',')}};\n`;
  }
  decodedTotal += bytes.length;
  const hashes = ext === '.html' ? inlineScriptHashes(bytes.toString('utf8')) : [];
  body += `const std::string_view kHashes${i}[] = {${hashes.map((h) => JSON.stringify(h)).join(', ')}${hashes.length ? '' : '""'}};\n`;
  entries.push(`  {${JSON.stringify(key)}, ${JSON.stringify(mime)}, {reinterpret_cast<const char*>(${stream.name}), ${stream.length}}, ${bytes.length}, {kHashes${i}, ${hashes.length}}},`);
});
console.log(`embedded ${files.length} files in ${streams.size} streams: ${storedTotal} bytes stored, ${decodedTotal} decoded`);

writeFileSync(
  out,
  `// Generated from the front-end build output; do not edit.
#include "frontend_assets/assets.h"

#include <algorithm>
#include <array>

namespace orvane::frontend_assets {
namespace {
${body}
const EmbeddedFile kFiles[] = {
${entries.join('\n')}
};
}  // namespace

std::span<const EmbeddedFile> all_files() { return kFiles; }

const EmbeddedFile* find_file(std::string_view key) {
  // Sorted by key at generation time, so a binary search finds it.
  auto it = std::lower_bound(std::begin(kFiles), std::end(kFiles), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  return it != std::end(kFiles) && it->key == key ? &*it : nullptr;
}

}  // namespace orvane::frontend_assets
`,
);
