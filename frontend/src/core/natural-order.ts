// Digit-aware, case-blind ordering of names, the order every client-side sort
// of names uses: "Track 2" before "track 10", full-width forms equal to ASCII.

function fold(text: string): number[] {
  const out: number[] = [];
  for (const ch of text.toLowerCase().normalize('NFC')) {
    let cp = ch.codePointAt(0)!;
    if (cp === 0x3000) cp = 0x20;
    else if (cp >= 0xff01 && cp <= 0xff5e) cp -= 0xfee0;
    out.push(cp);
  }
  return out;
}

const isDigit = (cp: number | undefined) => cp !== undefined && cp >= 0x30 && cp <= 0x39;

function runEnd(cps: number[], start: number): number {
  let i = start;
  while (isDigit(cps[i])) i++;
  return i;
}

// Compares folded code point arrays.
function compareFolded(a: number[], b: number[]): number {
  let i = 0;
  let j = 0;
  // Leading zeros decide only when nothing else differs: remember the first.
  let zeroTie = 0;
  while (i < a.length && j < b.length) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const ea = runEnd(a, i);
      const eb = runEnd(b, j);
      let sa = i;
      let sb = j;
      while (sa < ea - 1 && a[sa] === 0x30) sa++;
      while (sb < eb - 1 && b[sb] === 0x30) sb++;
      const la = ea - sa;
      const lb = eb - sb;
      if (la !== lb) return la < lb ? -1 : 1;
      for (let k = 0; k < la; k++) {
        if (a[sa + k] !== b[sb + k]) return a[sa + k]! < b[sb + k]! ? -1 : 1;
      }
      if (zeroTie === 0 && ea - i !== eb - j) zeroTie = ea - i < eb - j ? -1 : 1;
      i = ea;
      j = eb;
      continue;
    }
    if (a[i] !== b[j]) return a[i]! < b[j]! ? -1 : 1;
    i++;
    j++;
  }
  if (i < a.length) return 1;
  if (j < b.length) return -1;
  return zeroTie;
}

export function naturalCompare(a: string, b: string): number {
  return compareFolded(fold(a), fold(b));
}

// For sorting many names: each name made once into a key string whose plain
// comparison (code unit by code unit, native and fast) orders names as
// naturalCompare does (digitAwareKey: the same without lower-casing or width
// folding). A run of
// digits becomes "0", its length without leading zeros and those digits (a
// digit still sorts against a letter as a digit does); code points from the
// surrogates up become two units above every smaller one, so astral names
// keep their code point order; after a NUL come the runs' written lengths,
// which decide, as leading zeros do, only between otherwise equal names.
export type NameKey = string;

function encode(cps: number[]): NameKey {
  const units: number[] = [];
  const ties: number[] = [];
  for (let i = 0; i < cps.length;) {
    const cp = cps[i]!;
    if (isDigit(cp)) {
      const end = runEnd(cps, i);
      let start = i;
      while (start < end - 1 && cps[start] === 0x30) start++;
      units.push(0x30, end - start);
      for (let k = start; k < end; k++) units.push(cps[k]!);
      ties.push(end - i);
      i = end;
      continue;
    }
    if (cp < 0xd800) units.push(cp);
    else units.push(0xd800 + ((cp - 0xd800) >> 10), 0xd800 + ((cp - 0xd800) & 0x3ff));
    i++;
  }
  units.push(0, ...ties);
  // One flat string: a string built piece by piece compares far slower.
  let key = '';
  for (let k = 0; k < units.length; k += 4096) key += String.fromCharCode(...units.slice(k, k + 4096));
  return key;
}

export const naturalKey = (text: string): NameKey => encode(fold(text));
export const digitAwareKey = (text: string): NameKey => encode(Array.from(text, (c) => c.codePointAt(0)!));
export const compareNameKeys = (a: NameKey, b: NameKey): number => (a < b ? -1 : a > b ? 1 : 0);
