// The page side of a fake shell: the same interface as the injected bridge, over a FakeBackend.
// Arguments and answers cross as JSON text, as they do in the window.
import type { FakeBackend } from "@test-support/fake/fake-backend";
import type { ShellChannel, ShellEvent, VelmoraShell } from "@/bridge/types/shell";

export function createFakeShell(backend: FakeBackend): VelmoraShell {
  const channels = new Map<number, ShellChannel>();
  let nextChannel = 1;

  class Channel<Message = unknown> implements ShellChannel<Message> {
    readonly id = nextChannel++;
    onmessage: (message: Message) => void;
    constructor(onmessage?: (message: Message) => void) {
      this.onmessage = typeof onmessage === "function" ? onmessage : () => {};
      channels.set(this.id, this as ShellChannel);
    }
    close(): void {
      channels.delete(this.id);
    }
    toJSON() {
      return { __velmoraChannel: this.id };
    }
  }

  backend.deliver = (batch) => {
    for (const [id, message] of batch) {
      const channel = channels.get(id);
      if (!channel) continue;
      try {
        channel.onmessage(message);
      } catch (e) {
        console.error("[bridge] channel handler failed:", e);
      }
    }
  };

  async function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    if (typeof cmd !== "string") throw "command name must be a string";
    const sent = JSON.parse(JSON.stringify(args === undefined ? {} : args)) as Record<string, unknown>;
    const value = await backend.call(cmd, sent);
    return value === undefined ? null : JSON.parse(JSON.stringify(value));
  }

  async function listen<Payload>(event: string, callback: (e: ShellEvent<Payload>) => void) {
    const channel = new Channel<ShellEvent<Payload>>((message) => callback(message));
    let id: unknown;
    try {
      id = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: channel });
    } catch (e) {
      channel.close();
      throw e;
    }
    return () => {
      channel.close();
      return invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  }

  return Object.freeze({
    isApp: true as const,
    invoke,
    Channel: Channel as VelmoraShell["Channel"],
    listen,
    emit: (event: string, payload?: unknown) => invoke("plugin:event|emit", { event, payload }),
    version: () => invoke("plugin:app|version") as Promise<string>,
    policyViolations: () => [],
  });
}
