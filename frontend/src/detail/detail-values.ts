// Values of the detail panel that are worked out from a row, without the DOM.

// The folder of a shown path; a path with no separator, or only a leading one, is shown whole.
export function folderText(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? path : path.slice(0, cut);
}

export function channelsText(n: number | null | undefined): string {
  if (!n) return '';
  return `${n} ch${n === 1 ? ' (Mono)' : n === 2 ? ' (Stereo)' : ''}`;
}

// A narrow panel wraps long file names and paths: they may break after a path
// separator, an underscore, a hyphen or a dot rather than inside a word.
export function wrapPieces(text: string): string[] {
  return text.split(/(?<=[/\\_.-])(?=.)/u);
}
