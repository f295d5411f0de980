// A bridge transport for page tests: records every call, answers from per-command handlers and
// delivers events and close requests on demand, as the native shell would.

import type { BridgeEvent, BridgeTransport, CloseRequest } from '../bridge';

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export class FakeBridge implements BridgeTransport {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private handlers = new Map<string, FakeHandler>();
  private listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
  private closeHandlers = new Set<(request: CloseRequest) => void>();

  /** Answers a command with the handler's value; a thrown value becomes the rejection. */
  on(cmd: string, handler: FakeHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    return handler ? handler(args) : null;
  }

  async listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return () => set.delete(handler);
  }

  async onCloseRequested(handler: (request: CloseRequest) => void): Promise<() => void> {
    this.closeHandlers.add(handler);
    return () => this.closeHandlers.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler({ event, payload });
  }

  /** Raises a close request; answers whether the page kept the window open. */
  requestClose(): boolean {
    let prevented = false;
    for (const handler of this.closeHandlers) handler({ preventDefault: () => (prevented = true) });
    return prevented;
  }

  get closeInterceptors(): number {
    return this.closeHandlers.size;
  }
}
