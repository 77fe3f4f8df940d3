// Notifications: any module reports a success, failure or notice through
// `notify`; the toast host shows them. Page-wide window events, so a module
// needs no reference to the view.
export type NotifyKind = 'success' | 'error' | 'info' | 'warning';

export interface NotifyDetail {
  kind: NotifyKind;
  message: string;
  durationMs?: number;
}

function send(detail: NotifyDetail): void {
  window.dispatchEvent(new CustomEvent<NotifyDetail>('ov-notify', { detail }));
}

export const notify = {
  success: (message: string) => send({ kind: 'success', message }),
  info: (message: string) => send({ kind: 'info', message }),
  warning: (message: string) => send({ kind: 'warning', message }),
  // Failures stay longer: the text is usually the native error, worth reading.
  error: (message: string) => send({ kind: 'error', message, durationMs: 8000 }),
};

export interface ProgressDetail {
  id: string;
  label: string;
  done: number;
  total: number;
  finished: boolean;
}

export function notifyProgress(detail: ProgressDetail): void {
  window.dispatchEvent(new CustomEvent<ProgressDetail>('ov-notify-progress', { detail }));
}
