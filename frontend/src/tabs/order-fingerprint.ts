// The fingerprint of a collection's member order: 64-bit FNV-1a over the
// UTF-8 bytes of "lib:file" keys joined with ",", as 16 lower-case hex digits.
// The native side refuses an order change whose fingerprint no longer matches.
const OFFSET = 0xcbf29ce484222325n;
const PRIME = 0x100000001b3n;
const MASK = 0xffffffffffffffffn;

export function fnv1a64Hex(text: string): string {
  let h = OFFSET;
  for (const b of new TextEncoder().encode(text)) {
    h ^= BigInt(b);
    h = (h * PRIME) & MASK;
  }
  return h.toString(16).padStart(16, '0');
}

export const orderFingerprint = (keys: ReadonlyArray<{ libraryId: number; fileId: number }>): string =>
  fnv1a64Hex(keys.map((k) => `${k.libraryId}:${k.fileId}`).join(','));
