// Tag and collection chips take a tint of their colour (#rrggbb only).
export function chipTint(kind: string, color: string | null): { bg: string; border: string } | null {
  if ((kind !== 'tag' && kind !== 'collection') || !color || !/^#[0-9a-fA-F]{6}$/.test(color)) return null;
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16));
  return { bg: `rgba(${r}, ${g}, ${b}, 0.16)`, border: `rgba(${r}, ${g}, ${b}, 0.55)` };
}
