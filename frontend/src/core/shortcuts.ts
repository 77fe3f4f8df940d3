// Keyboard shortcuts: the table of actions with their default bindings, the
// user's replacements, and matching a key press to an action by physical key
// code (numpad keys count as their main-row twins). No DOM: the shell feeds it
// key events and stores the maps in the layout document.
import { FEATURES } from './features';

export interface KeyBinding {
  code: string;
  ctrlOrCmd: boolean;
  shift: boolean;
  alt: boolean;
}

export type Category = 'playback' | 'speed' | 'search' | 'tab' | 'collection' | 'list' | 'ui';

export interface ActionSpec {
  id: string;
  category: Category;
  defaults: KeyBinding[];
}

const k = (code: string, mods: Partial<Omit<KeyBinding, 'code'>> = {}): KeyBinding => ({
  code, ctrlOrCmd: mods.ctrlOrCmd ?? false, shift: mods.shift ?? false, alt: mods.alt ?? false,
});
const ctrl = { ctrlOrCmd: true };
const ctrlShift = { ctrlOrCmd: true, shift: true };

export const ACTIONS: readonly ActionSpec[] = [
  { id: 'play', category: 'playback', defaults: [k('Space')] },
  { id: 'stop', category: 'playback', defaults: [k('Escape')] },
  { id: 'seekBackward', category: 'playback', defaults: [k('Digit1')] },
  { id: 'seekForward', category: 'playback', defaults: [k('Digit3')] },
  { id: 'seekToStart', category: 'playback', defaults: [k('Digit4'), k('Period')] },
  { id: 'autoPlay', category: 'playback', defaults: [k('KeyA')] },
  { id: 'loop', category: 'playback', defaults: [k('KeyL')] },
  { id: 'continuous', category: 'playback', defaults: [k('KeyN')] },
  { id: 'volumeUp', category: 'playback', defaults: [k('Equal')] },
  { id: 'volumeDown', category: 'playback', defaults: [k('Minus')] },
  { id: 'segmentNext', category: 'playback', defaults: [k('KeyE')] },
  { id: 'segmentPrev', category: 'playback', defaults: [k('KeyE', { shift: true })] },
  { id: 'speedUp', category: 'speed', defaults: [k('Equal', ctrl)] },
  { id: 'speedDown', category: 'speed', defaults: [k('Minus', ctrl)] },
  { id: 'speedReset', category: 'speed', defaults: [k('Equal', ctrlShift), k('Minus', ctrlShift)] },
  { id: 'focusSearch', category: 'search', defaults: [k('KeyF', ctrl)] },
  { id: 'openScopeMenu', category: 'search', defaults: [k('KeyF', ctrlShift)] },
  { id: 'clearSearch', category: 'search', defaults: [k('KeyW', ctrlShift)] },
  { id: 'historyBack', category: 'search', defaults: [k('ArrowLeft', { alt: true })] },
  { id: 'historyForward', category: 'search', defaults: [k('ArrowRight', { alt: true })] },
  { id: 'selectHome', category: 'search', defaults: [k('Home', { alt: true })] },
  { id: 'findSimilar', category: 'search', defaults: [k('KeyR', ctrl)] },
  { id: 'toggleSearchMode', category: 'search', defaults: [k('KeyT', ctrl)] },
  { id: 'switchTabNext', category: 'tab', defaults: [k('Tab', ctrl)] },
  { id: 'switchTabPrev', category: 'tab', defaults: [k('Tab', ctrlShift)] },
  { id: 'closeTab', category: 'tab', defaults: [k('KeyW', ctrl)] },
  { id: 'toggleCheck', category: 'collection', defaults: [k('KeyC'), k('Enter')] },
  { id: 'collectionizeSearch', category: 'collection', defaults: [k('KeyD', ctrl)] },
  { id: 'saveSmartSearch', category: 'collection', defaults: [k('KeyD', ctrlShift)] },
  { id: 'pinSearch', category: 'collection', defaults: [k('KeyS', ctrl)] },
  { id: 'copyFiles', category: 'list', defaults: [k('KeyC', ctrl)] },
  { id: 'copyPaths', category: 'list', defaults: [k('KeyC', ctrlShift)] },
  { id: 'copyInfo', category: 'list', defaults: [k('KeyC', { alt: true, shift: true })] },
  { id: 'pasteFiles', category: 'list', defaults: [k('KeyV', ctrl)] },
  { id: 'locatePlayingInList', category: 'list', defaults: [k('KeyB', ctrl)] },
  { id: 'revealInLibrary', category: 'list', defaults: [k('KeyL', ctrlShift)] },
  { id: 'sendToDaw', category: 'list', defaults: [k('KeyS')] },
  { id: 'sendWholeToDaw', category: 'list', defaults: [k('KeyS', { shift: true })] },
  { id: 'toggleDetailPanel', category: 'ui', defaults: [k('KeyI')] },
  { id: 'openHelp', category: 'ui', defaults: [k('F1'), k('Slash', ctrlShift)] },
];

// Actions whose default keys may already belong to something the user bound
// before the action existed; they never take a key back by themselves.
const LATE_ACTIONS = ['segmentNext', 'segmentPrev', 'sendToDaw', 'sendWholeToDaw'];

const EQUIVALENT: Record<string, string> = {
  NumpadSubtract: 'Minus', NumpadAdd: 'Equal', NumpadDecimal: 'Period',
  Numpad1: 'Digit1', Numpad3: 'Digit3', Numpad4: 'Digit4',
};
export const mainRowCode = (code: string): string => EQUIVALENT[code] ?? code;

export function isVisible(id: string): boolean {
  if (id === 'toggleSearchMode') return FEATURES.semanticSearch;
  if (id === 'sendToDaw' || id === 'sendWholeToDaw') return FEATURES.dawIntegration;
  return true;
}

export const sameBinding = (a: KeyBinding, b: KeyBinding): boolean =>
  mainRowCode(a.code) === mainRowCode(b.code) && a.ctrlOrCmd === b.ctrlOrCmd && a.shift === b.shift && a.alt === b.alt;

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const pressBinding = (e: KeyPress): KeyBinding => ({
  code: e.code, ctrlOrCmd: e.ctrlKey || e.metaKey, shift: e.shiftKey, alt: e.altKey,
});

// A binding model the views that show its keys watch: each change tells them.
class WatchedBindings {
  private watchers = new Set<() => void>();

  // Calls `changed` after every change; the function returned stops it.
  watch(changed: () => void): () => void {
    this.watchers.add(changed);
    return () => this.watchers.delete(changed);
  }

  protected changed(): void {
    for (const w of [...this.watchers]) w();
  }
}

export class Shortcuts extends WatchedBindings {
  private custom = new Map<string, KeyBinding[]>();
  private hidden = new Map<string, KeyBinding[]>();

  bindings(id: string): KeyBinding[] {
    return this.custom.get(id) ?? ACTIONS.find((a) => a.id === id)?.defaults ?? [];
  }

  isCustomised(id: string): boolean {
    return this.custom.has(id);
  }

  findAction(e: KeyPress): string | null {
    const pressed = pressBinding(e);
    for (const a of ACTIONS) {
      if (isVisible(a.id) && this.bindings(a.id).some((b) => sameBinding(b, pressed))) return a.id;
    }
    return null;
  }

  setBindings(id: string, list: KeyBinding[]): void {
    const defaults = ACTIONS.find((a) => a.id === id)?.defaults ?? [];
    const isDefault = list.length === defaults.length && list.every((b, i) => sameBinding(b, defaults[i]!));
    if (isDefault) this.custom.delete(id);
    else this.custom.set(id, list.map((b) => ({ ...b, code: mainRowCode(b.code) })));
    this.changed();
  }

  ownerOf(binding: KeyBinding, except?: string): string | null {
    for (const a of ACTIONS) {
      if (a.id !== except && isVisible(a.id) && this.bindings(a.id).some((b) => sameBinding(b, binding))) return a.id;
    }
    for (const [id, list] of this.hidden) if (list.some((b) => sameBinding(b, binding))) return id;
    return null;
  }

  // Null when reset; the owner's id when a late action's key belongs to another.
  reset(id: string): string | null {
    if (LATE_ACTIONS.includes(id)) {
      const defaults = ACTIONS.find((a) => a.id === id)?.defaults ?? [];
      for (const d of defaults) {
        const owner = this.ownerOf(d, id);
        if (owner) return owner;
      }
    }
    this.custom.delete(id);
    this.changed();
    return null;
  }

  resetAll(): void {
    this.custom.clear();
    this.hidden.clear();
    this.changed();
  }

  // Reads the layout's `shortcuts`; true when the late actions had to give up
  // keys the user had taken, so the layout should be saved again.
  load(stored: Record<string, Array<Partial<KeyBinding> & { code: string }>>): boolean {
    this.custom.clear();
    this.hidden.clear();
    const known = new Set(ACTIONS.map((a) => a.id));
    for (const [id, list] of Object.entries(stored ?? {})) {
      if (!known.has(id)) continue;
      const normal = list.map((b) => k(b.code, { ctrlOrCmd: b.ctrlOrCmd === true, shift: b.shift === true, alt: b.alt === true }));
      if (isVisible(id)) this.custom.set(id, normal);
      else this.hidden.set(id, normal);
    }
    let changed = false;
    for (const id of LATE_ACTIONS) {
      if (this.custom.has(id) || !isVisible(id)) continue;
      const defaults = ACTIONS.find((a) => a.id === id)!.defaults;
      const free = defaults.filter((d) => !this.ownerOf(d, id));
      if (free.length !== defaults.length) {
        this.custom.set(id, free);
        changed = true;
      }
    }
    this.changed();
    return changed;
  }

  // Hidden actions' stored bindings first, then the visible customisations.
  toLayout(): Record<string, KeyBinding[]> {
    return { ...Object.fromEntries(this.hidden), ...Object.fromEntries(this.custom) };
  }
}

// Keys the settings dialog refuses: they move the list or the focus.
export function isUnassignable(b: KeyBinding): boolean {
  if (['ArrowUp', 'ArrowDown', 'End', 'PageUp', 'PageDown'].includes(b.code)) return true;
  if (b.code === 'Home' && !b.alt) return true;
  if (b.code === 'Tab' && !b.ctrlOrCmd && !b.alt) return true;
  if (b.code === 'KeyA' && b.ctrlOrCmd && !b.shift && !b.alt) return true;
  return (b.code === 'Delete' || b.code === 'Backspace') && !b.ctrlOrCmd && !b.shift && !b.alt;
}

const KEY_NAMES: Record<string, string> = {
  Space: 'Space', Escape: 'Esc', Enter: 'Enter', Tab: 'Tab', Delete: 'Del', Backspace: 'BS', Minus: '-',
  Equal: '+', Period: '.', Comma: ',', Slash: '/', Backslash: '\\', Semicolon: ';', Quote: "'", Backquote: '`',
  BracketLeft: '[', BracketRight: ']', ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→',
};

export function bindingText(b: KeyBinding): string {
  const key = KEY_NAMES[b.code] ?? (/^Key[A-Z]$/.test(b.code) ? b.code.slice(3) : /^Digit\d$/.test(b.code) ? b.code.slice(5) : b.code);
  return [b.ctrlOrCmd && 'Ctrl', b.alt && 'Alt', b.shift && 'Shift', key].filter(Boolean).join(' + ');
}

// A key press recorded as a binding; nothing for a lone modifier key.
export function recordBinding(e: KeyPress): KeyBinding | null {
  if (/^(Control|Shift|Alt|Meta|OS)(Left|Right)?$/.test(e.code)) return null;
  return { ...pressBinding(e), code: mainRowCode(e.code) };
}

// The two wheel gestures over waveforms.
export interface WheelGesture {
  ctrlOrCmd: boolean;
  shift: boolean;
  alt: boolean;
  reversed: boolean;
}
export type GestureId = 'waveZoom' | 'waveScroll';

export const GESTURE_DEFAULTS: Record<GestureId, WheelGesture> = {
  waveZoom: { ctrlOrCmd: true, shift: false, alt: false, reversed: false },
  waveScroll: { ctrlOrCmd: false, shift: false, alt: false, reversed: false },
};

export const sameModifiers = (a: WheelGesture, b: WheelGesture) =>
  a.ctrlOrCmd === b.ctrlOrCmd && a.shift === b.shift && a.alt === b.alt;

export const sameGesture = (a: WheelGesture, b: WheelGesture) => sameModifiers(a, b) && a.reversed === b.reversed;

export class MouseBindings extends WatchedBindings {
  private stored: Partial<Record<GestureId, WheelGesture>> = {};

  current(): Record<GestureId, WheelGesture> {
    return { waveZoom: this.stored.waveZoom ?? GESTURE_DEFAULTS.waveZoom, waveScroll: this.stored.waveScroll ?? GESTURE_DEFAULTS.waveScroll };
  }

  // Refused (false) when both gestures would use one modifier set.
  save(next: Record<GestureId, WheelGesture>): boolean {
    if (sameModifiers(next.waveZoom, next.waveScroll)) return false;
    this.stored = {};
    for (const id of ['waveZoom', 'waveScroll'] as const) if (!sameGesture(next[id], GESTURE_DEFAULTS[id])) this.stored[id] = next[id];
    this.changed();
    return true;
  }

  reset(): void {
    this.stored = {};
    this.changed();
  }

  // Stored gestures that clash are both dropped; false then (the caller logs it).
  load(stored: Record<string, Partial<WheelGesture>> | undefined): boolean {
    this.stored = {};
    for (const id of ['waveZoom', 'waveScroll'] as const) {
      const g = stored?.[id];
      if (g) this.stored[id] = { ctrlOrCmd: g.ctrlOrCmd === true, shift: g.shift === true, alt: g.alt === true, reversed: g.reversed === true };
    }
    const c = this.current();
    const fine = !sameModifiers(c.waveZoom, c.waveScroll);
    if (!fine) this.stored = {};
    this.changed();
    return fine;
  }

  gestureOf(e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }): GestureId | null {
    const c = this.current();
    for (const id of ['waveZoom', 'waveScroll'] as const) {
      const g = c[id];
      if (g.shift === e.shiftKey && g.alt === e.altKey && g.ctrlOrCmd === (e.ctrlKey || e.metaKey)) return id;
    }
    return null;
  }

  toLayout(): Partial<Record<GestureId, WheelGesture>> {
    return { ...this.stored };
  }
}
