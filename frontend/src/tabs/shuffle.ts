// An unbiased shuffle for "Random" order: Fisher-Yates from the last position
// down, each index drawn from the cryptographic source by rejection sampling.
const RANGE = 2 ** 32;

export function randomIndex(n: number, next: () => number = randomUint32): number {
  const limit = RANGE - (RANGE % n);
  for (;;) {
    const v = next();
    if (v < limit) return v % n;
  }
}

function randomUint32(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0]!;
}

export function shuffled<T>(items: readonly T[], next: () => number = randomUint32): T[] {
  const out = [...items];
  for (let i = out.length - 1; i > 0; i--) {
    const j = randomIndex(i + 1, next);
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}
