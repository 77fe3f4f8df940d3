// How a sound's place is shown: the library name, then the folders of its
// relative path, joined with " / "; back-slashes are kept as name characters.
export function folderOf(relativePath: string): string {
  const cut = relativePath.lastIndexOf('/');
  return cut < 0 ? '' : relativePath.slice(0, cut);
}

export function displayPath(libraryName: string, relativePath: string): string {
  const folder = folderOf(relativePath);
  const parts = [libraryName, ...folder.split('/').filter(Boolean)];
  return parts.join(' / ');
}
