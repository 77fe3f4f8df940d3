// The renderer log: console plus the native log with the "[renderer] " prefix.
import { logMessage } from '../bridge/commands';

function send(level: 'info' | 'locate' | 'warn' | 'error', text: string): void {
  logMessage(level, `[renderer] ${text}`).catch(() => {});
}

export function logInfo(text: string): void {
  console.info(text);
  send('info', text);
}
export function logLocate(text: string): void {
  console.info(text);
  send('locate', text);
}
export function logWarn(text: string): void {
  console.warn(text);
  send('warn', text);
}
export function logError(text: string): void {
  console.error(text);
  send('error', text);
}
