// The settings dialog's arithmetic, kept apart from the view so it is tested
// without a page: where the dialog hangs, and how its number fields read.
// The program's version, put into the bundle at build time (the build passes
// the project's version; package.json's stands in for tests).
declare const __ORVANE_VERSION__: string;
export const APP_VERSION = __ORVANE_VERSION__;

export type SettingsTab = 'appearance' | 'controls' | 'system' | 'daw' | 'ai' | 'about';

export function settingsTabs(dawFeature: boolean): SettingsTab[] {
  return ['appearance', 'controls', 'system', ...(dawFeature ? (['daw'] as const) : []), 'ai', 'about'];
}

export interface AnchorBox {
  bottom: number;
  right: number;
}

export interface Placement {
  top: number;
  right: number;
  maxHeight: number;
  minWidth: number;
  maxWidth: number;
}

// Hangs 4 px under the button that opened it, right-aligned with it.
export function settingsPlacement(anchor: AnchorBox | null, win: { width: number; height: number }, textScalePercent: number): Placement {
  const top = anchor ? Math.round(anchor.bottom + 4) : 8;
  const right = anchor ? Math.round(Math.max(8, win.width - anchor.right)) : 8;
  const s = textScalePercent / 100;
  return {
    top,
    right,
    maxHeight: Math.max(160, Math.round(win.height - top - 8)),
    minWidth: 290 + 200 * s,
    maxWidth: Math.min(230 + 420 * s, win.width - 16),
  };
}

// The continuous-play interval is typed in seconds and kept in milliseconds;
// what is not a number counts as 0.
export function intervalMsFromField(text: string): number {
  const v = Number.parseFloat(text);
  const seconds = Number.isFinite(v) ? Math.min(5, Math.max(0, v)) : 0;
  return Math.round(seconds * 1000);
}

// Network-drive reconcile minutes: 1 to 180, 15 when the field holds no number.
export function reconcileMinutesFromField(text: string): number {
  const v = Number.parseFloat(text);
  if (!Number.isFinite(v)) return 15;
  return Math.round(Math.min(180, Math.max(1, v)));
}

// The mascot of the splash screen, chosen per installation.
export function mascotSource(character: string | null | undefined): string {
  return character ? `/resources/orvane-chan_${character}.png` : '/resources/orvane-chan.png';
}
