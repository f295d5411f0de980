// The one road from the page to the core. The native shell injects a small script that carries
// messages; everything else in the page goes through the typed wrappers of commands.ts, which
// call `invoke` here. Tests install a fake transport with `installBridge`.

/** What the page sees of one pushed event: its name and JSON payload. */
export interface BridgeEvent<P = unknown> {
  event: string;
  payload: P;
}

/** The window's close request, handed to the page before the window goes. */
export interface CloseRequest {
  /** Keeps the window open; the page then closes it itself through `window_close`. */
  preventDefault(): void;
}

/** The transport the shell's injected script offers. */
export interface BridgeTransport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void> | (() => void);
  onCloseRequested(handler: (request: CloseRequest) => void): Promise<() => void> | (() => void);
  /** Has the web process collect the page's JavaScript garbage (absent outside the program). */
  collectGarbage?(): void;
}

declare global {
  interface Window {
    __SORVANE__?: BridgeTransport;
  }
}

let installed: BridgeTransport | null = null;

/** Replaces the transport (tests, or a page served outside the program); null restores the native one. */
export function installBridge(transport: BridgeTransport | null): void {
  installed = transport;
}

function transport(): BridgeTransport {
  const native = typeof window !== 'undefined' ? window.__SORVANE__ : undefined;
  const chosen = installed ?? native;
  if (!chosen) throw new Error('The page is not running inside Sorvane');
  return chosen;
}

/** Calls a command of the core by name; resolves with its answer or rejects with its error value unchanged. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let bridge: BridgeTransport;
  try {
    bridge = transport();
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
  return bridge.invoke(cmd, args) as Promise<T>;
}

/** Listens to a named event; resolves to the function that stops listening once the listener is in place. */
export async function listen<P>(event: string, handler: (event: BridgeEvent<P>) => void): Promise<() => void> {
  return await transport().listen(event, handler as (event: BridgeEvent) => void);
}

/** Intercepts the window's close request; resolves to the function that removes the interception. */
export async function onCloseRequested(handler: (request: CloseRequest) => void): Promise<() => void> {
  return await transport().onCloseRequested(handler);
}

/** Asks the shell for a collection of the page's garbage; nothing where the transport has none. */
export function collectGarbage(): void {
  const native = typeof window !== 'undefined' ? window.__SORVANE__ : undefined;
  (installed ?? native)?.collectGarbage?.();
}

/** The attribute that marks the parts of the page that drag the frameless window. */
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';
