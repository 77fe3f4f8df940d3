// What a drop or a paste hands over as file paths: the page only ever sees a
// `text/uri-list` (file URIs from the file manager) or plain text with one
// absolute path per line; both become a list of local paths.

// The most paths one drop or paste resolves; anything beyond is left out and said so.
export const MAX_CANDIDATES = 20000;

function fromFileUri(uri: string): string | null {
  let url: URL;
  try {
    url = new URL(uri);
  } catch {
    return null;
  }
  // Only local files: a host other than this machine cannot be opened as a path.
  if (url.protocol !== 'file:' || (url.host !== '' && url.host !== 'localhost')) return null;
  try {
    const path = decodeURIComponent(url.pathname);
    return path.includes('\0') ? null : path;
  } catch {
    return null;
  }
}

// Lines of a uri-list (comments start with "#") or of plain text: file URIs
// and absolute paths are taken, anything else (web links, words) is not.
export function parseDroppedPaths(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const path = /^file:/i.test(line) ? fromFileUri(line) : line.startsWith('/') && !line.includes('\0') ? line : null;
    if (path && !seen.has(path)) {
      seen.add(path);
      out.push(path);
    }
  }
  return out;
}

export interface Candidates {
  paths: string[];
  truncated: boolean;
}

export function takeCandidates(paths: readonly string[], max = MAX_CANDIDATES): Candidates {
  return paths.length > max ? { paths: paths.slice(0, max), truncated: true } : { paths: [...paths], truncated: false };
}

// A folder's own name, the default name of the library made from it.
export function lastPathComponent(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  return trimmed.split(/[\\/]/).pop() || path;
}
