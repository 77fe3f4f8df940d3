// What the user reads when a sound cannot be played: the kind of failure in
// the window's language, never the system's own wording (which is English or
// Japanese whatever the window speaks). The native side words its errors as
// a kind followed by ": " and the system's detail.
import { msg } from '@lit/localize';

export type ErrorKind = 'missing' | 'denied' | 'io' | 'damaged' | 'unsupported' | 'noAudio' | 'decoderMissing';

// Longer prefixes before the shorter ones they begin with.
const KIND_PREFIXES: ReadonlyArray<[string, ErrorKind]> = [
  ['I/Oエラー', 'io'],
  ['ファイルオープンエラー', 'io'],
  ['読み込みエラー', 'io'],
  ['シークエラー', 'io'],
  ['デコードエラー（チャンネル検出中）', 'damaged'],
  // A compressed sound on a machine without the decoder library: no fault of the file.
  ['デコードエラー: デコーダーライブラリを読み込めません', 'decoderMissing'],
  ['デコーダーライブラリを読み込めません', 'decoderMissing'],
  ['デコードエラー', 'damaged'],
  ['オーディオトラックが見つかりません', 'noAudio'],
  ['無効なヘッダー', 'damaged'],
  ['必要なチャンクがありません', 'damaged'],
  ['必須チャンク欠落', 'damaged'],
  ['ファイル破損', 'damaged'],
  ['ファイルが小さすぎます', 'damaged'],
  ['未対応フォーマット', 'unsupported'],
  ['非対応フォーマット', 'unsupported'],
];

// The kind of a native error text, or null for a text that is not one (a
// message the front-end wrote itself, already in the window's language).
export function errorKindOf(text: string): ErrorKind | null {
  const found = KIND_PREFIXES.find(([prefix]) => text.startsWith(prefix));
  if (!found) return null;
  if (found[1] !== 'io') return found[1];
  if (/no such file|not found|ENOENT/i.test(text)) return 'missing';
  if (/permission denied|EACCES|EPERM/i.test(text)) return 'denied';
  return 'io';
}

export function errorKindText(kind: ErrorKind): string {
  switch (kind) {
    case 'missing': return msg('ファイルが見つかりません (削除または移動された可能性があります)', { id: 'errors.kind.missing' });
    case 'denied': return msg('ファイルを読み取る権限がありません', { id: 'errors.kind.denied' });
    case 'io': return msg('ファイルを読み取れませんでした', { id: 'errors.kind.io' });
    case 'damaged': return msg('ファイルが壊れているか、音声データを読み取れません', { id: 'errors.kind.damaged' });
    case 'unsupported': return msg('対応していない形式です', { id: 'errors.kind.unsupported' });
    case 'noAudio': return msg('ファイルに音声トラックがありません', { id: 'errors.kind.no-audio' });
    case 'decoderMissing': return msg('デコーダーライブラリ (FFmpeg) を読み込めないため、圧縮形式の音は再生できません。ファイルの不具合ではありません。ライブラリを入れてから再起動してください', { id: 'errors.kind.decoder-missing' });
  }
}

// A native error as the user reads it; any other text unchanged.
export function userErrorText(text: string): string {
  const kind = errorKindOf(text);
  return kind === null ? text : errorKindText(kind);
}
