// The open-modal counter: dialogs, popups and menus that take the keyboard
// register while open, so global shortcuts and automatic dialogs hold back.
let count = 0;
let waiters: Array<() => void> = [];

export function registerModal(): void {
  count++;
}

export function unregisterModal(): void {
  count = Math.max(0, count - 1);
  if (count === 0) {
    const done = waiters;
    waiters = [];
    for (const w of done) w();
  }
}

export const isModalOpen = (): boolean => count > 0;

export function whenNoModal(): Promise<void> {
  if (count === 0) return Promise.resolve();
  return new Promise((resolve) => waiters.push(resolve));
}
