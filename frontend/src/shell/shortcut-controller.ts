// The window's keyboard and mouse-button shortcuts: key presses become actions
// (global ones work from the search box too), Tab goes to the focus zones, the
// mouse's back and forward buttons walk the search history, and the web view's
// own browser keys (find, reload, zoom, save, print) are kept from it.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { isModalOpen } from '../core/modal';
import { ACTIONS, type Shortcuts } from '../core/shortcuts';
import type { FocusZones } from './focus-zones-controller';

// Shortcuts that work wherever the focus is (the search box included).
export const GLOBAL_ACTIONS = new Set([
  'focusSearch', 'openScopeMenu', 'clearSearch', 'closeTab', 'switchTabNext', 'switchTabPrev', 'saveSmartSearch',
  'collectionizeSearch', 'pinSearch', 'openHelp', 'locatePlayingInList', 'findSimilar', 'revealInLibrary',
  'toggleSearchMode', 'historyBack', 'historyForward', 'selectHome',
]);

const SCROLL_KEYS = ['Space', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];

export interface ShortcutActions {
  readonly shortcuts: Shortcuts;
  // A global action (GLOBAL_ACTIONS), run with no modal open.
  runGlobalAction(action: string): void;
  // A playback or speed action; false when it does not apply now (stop with nothing playing).
  runPlaybackAction(action: string): boolean;
  // Any other action: the detail panel switch or the list's own; true when taken.
  // `repeat`: the key is held down (a list action that sends once ignores repeats).
  runOtherAction(action: string, repeat: boolean): boolean;
  historyStep(dir: 'back' | 'forward'): void;
}

export function isEditable(el: HTMLElement | undefined): boolean {
  if (!el) return false;
  if (el.isContentEditable || ['BUTTON', 'A', 'SELECT', 'TEXTAREA'].includes(el.tagName)) return true;
  return el.tagName === 'INPUT' && !['checkbox', 'radio', 'range'].includes((el as HTMLInputElement).type);
}

// Keys the web view would act on itself; the shortcut dispatch still sees them.
export function isBrowserKey(e: Pick<KeyboardEvent, 'code' | 'ctrlKey' | 'metaKey' | 'altKey'>): boolean {
  const ctrl = e.ctrlKey || e.metaKey;
  if (['F3', 'F5', 'F7'].includes(e.code) || (ctrl && ['KeyG', 'KeyR'].includes(e.code))) return true;
  return ctrl && !e.altKey && ['KeyF', 'KeyS', 'KeyP', 'KeyO', 'KeyJ', 'KeyU', 'Digit0', 'Equal', 'Minus', 'NumpadAdd', 'NumpadSubtract'].includes(e.code);
}

export class ShortcutController implements ReactiveController {
  constructor(element: ReactiveControllerHost, private readonly focus: FocusZones, private readonly host: ShortcutActions) {
    element.addController(this);
  }

  hostConnected(): void {
    window.addEventListener('keydown', this.filterBrowserKeys, true);
    window.addEventListener('keydown', this.onKey);
    window.addEventListener('mousedown', this.onMouseButton);
    window.addEventListener('mouseup', this.onMouseButton);
  }

  hostDisconnected(): void {
    window.removeEventListener('keydown', this.filterBrowserKeys, true);
    window.removeEventListener('keydown', this.onKey);
    window.removeEventListener('mousedown', this.onMouseButton);
    window.removeEventListener('mouseup', this.onMouseButton);
  }

  private filterBrowserKeys = (e: KeyboardEvent): void => {
    if (isBrowserKey(e)) e.preventDefault();
  };

  private onKey = (e: KeyboardEvent): void => {
    const target = e.composedPath()[0] as HTMLElement | undefined;
    const editable = isEditable(target);
    if ((e.isComposing || e.keyCode === 229) && editable) return;
    const action = this.host.shortcuts.findAction(e);
    if (action && GLOBAL_ACTIONS.has(action)) {
      e.preventDefault();
      if (!isModalOpen()) this.host.runGlobalAction(action);
      return;
    }
    if (e.code === 'Tab' && !e.altKey && this.focus.onTab(e)) return;
    if (editable && !(action === 'stop' && e.code === 'Escape')) return;
    if (isModalOpen()) {
      if (SCROLL_KEYS.includes(e.code)) e.preventDefault();
      return;
    }
    if (!action) return;
    const def = ACTIONS.find((a) => a.id === action)!;
    if (def.category === 'playback' || def.category === 'speed') {
      if (this.host.runPlaybackAction(action)) e.preventDefault();
    } else if (this.host.runOtherAction(action, e.repeat)) {
      e.preventDefault();
    }
  };

  // Mouse buttons 4 and 5: back and forward through the search history.
  private onMouseButton = (e: MouseEvent): void => {
    if (e.button !== 3 && e.button !== 4) return;
    e.preventDefault();
    if (e.type === 'mouseup' && !isModalOpen()) this.host.historyStep(e.button === 3 ? 'back' : 'forward');
  };
}
