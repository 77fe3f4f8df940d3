// How calls reach the native side: the window's script-message bridge in the
// program, or a fake back end in tests. Exactly one transport is in use.

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

// The object the window shell injects into every page before its scripts run.
interface NativeBridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, cb: (e: { event: string; payload: unknown }) => void): () => void;
}

declare global {
  interface Window {
    __orvane?: NativeBridge;
  }
}

export function nativeTransport(bridge: NativeBridge): Transport {
  return {
    invoke: (name, args) => bridge.invoke(name, args),
    listen: (event, handler) => bridge.listen(event, (e) => handler(e.payload)),
  };
}

// Outside the window shell (a page opened on its own) every call fails the
// way an unavailable command does, so views show their failure states.
export const absentTransport: Transport = {
  invoke: (name) => Promise.reject(`not available: ${name} (no native bridge)`),
  listen: () => () => {},
};
