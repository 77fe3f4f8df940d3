// Colours of nodes: null inherits, "transparent" means none (and hides an
// inherited colour), else "#rrggbb".
export const effectiveColor = (own: string | null | undefined, inherited: string | null): string | null => {
  const c = own ?? inherited;
  return c === 'transparent' ? null : c;
};

// A colour mark is drawn only for exactly "#" and six hexadecimal digits.
export const isMarkColor = (c: string | null | undefined): c is string => !!c && /^#[0-9a-fA-F]{6}$/.test(c);
