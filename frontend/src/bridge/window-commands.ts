// Commands about the window itself and its audio output, typed.
import { invoke } from './bridge';

export const setSplashPhase = (phase: 'config'): Promise<void> => invoke('set_splash_phase', { phase });

// A failure is the caller's to log; the stored device stays chosen.
export const setAudioDevice = (deviceId: string | null): Promise<void> => invoke('set_audio_device', { deviceId });

// Tells the program which language the page now shows.
export const setEffectiveLocale = (locale: string): Promise<void> => invoke('set_effective_locale', { locale });

// The main window back to its first size (1200 × 800), out of a maximised
// state and centred on its screen.
export const resetWindowSize = (): Promise<void> => invoke('reset_window_size', {});

// The main window restored when minimized and given the keyboard focus (the
// splash instead while it still stands in for the main window).
export const focusMainWindow = (): Promise<void> => invoke('focus_main_window', {});
