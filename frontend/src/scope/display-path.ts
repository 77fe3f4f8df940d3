// How paths are shown: a library whose root is shown under another name (a
// portable drive, a mounted share) has its files shown under that name too.
// On Linux a path is compared byte by byte and only "/" separates: a
// back-slash is an ordinary name character, never turned into a separator.

let mappings: Array<{ root: string; display: string }> = [];

const trimSlash = (p: string) => (p.length > 1 && p.endsWith('/') ? p.slice(0, -1) : p);

export interface PathOwner {
  rootPath: string;
  displayPath?: string | null;
}

export function setPathDisplayMappings(libraries: readonly PathOwner[]): void {
  mappings = libraries
    .filter((l) => l.rootPath && l.displayPath && l.rootPath !== l.displayPath)
    .map((l) => ({ root: trimSlash(l.rootPath), display: trimSlash(l.displayPath!) }));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('ov-path-display-updated'));
}

export function toDisplayPath(path: string): string {
  for (const m of mappings) {
    if (!path.startsWith(m.root)) continue;
    const rest = path.slice(m.root.length);
    if (rest === '' || rest.startsWith('/')) return m.display + rest;
  }
  return path;
}

// The folder part of a path: up to its last separator.
export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? path.slice(0, Math.max(0, cut)) : path.slice(0, cut);
}
