// The native side of a fake shell: a table of commands, application events and channel
// delivery, answering the way the native router and command gate do. Tests add the commands
// they need (`add`), push channel messages from them (`ctx.send`) and broadcast events (`emit`).
import { CommandError, FakeArgs, isChannelRef, type ChannelRef } from "@test-support/fake/fake-args";

export interface CommandContext {
  args: FakeArgs;
  /** Queues a message on a channel of the arguments; delivered after the call, in send order. */
  send(channel: ChannelRef, message: unknown): void;
  /** Broadcasts an application event to the page's listeners. */
  emit(event: string, payload: unknown): void;
}

/** A command body: answers its value (or a promise of it); a failure is its error text, thrown
 *  as a string or as a CommandError. */
export type FakeCommand = (ctx: CommandContext) => unknown;

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeBackendOptions {
  version?: string;
  /** Runs a delivery later; the default is a zero-delay timer. */
  schedule?: (run: () => void) => void;
}

interface Listener {
  id: number;
  event: string;
  channel: ChannelRef;
}

export const notFound = (name: string) => `Command ${name} not found`;
export const notAllowed = (name: string) => `Command ${name} not allowed by ACL`;

export class FakeBackend {
  /** Every call in arrival order, with its arguments as the native side received them. */
  readonly calls: RecordedCall[] = [];
  private readonly commands = new Map<string, FakeCommand>();
  private readonly listeners: Listener[] = [];
  private nextListener = 1;
  private readonly queue: Array<[number, unknown]> = [];
  private flushing = false;
  private readonly schedule: (run: () => void) => void;
  /** Set by the page side: hands a batch of channel messages to the page. */
  deliver: (batch: Array<[number, unknown]>) => void = () => {};

  constructor(options: FakeBackendOptions = {}) {
    this.schedule = options.schedule ?? ((run) => setTimeout(run, 0));
    const version = options.version ?? "0.1.0";
    this.add("plugin:app|version", () => version);
    this.add("plugin:app|name", () => "Velmora");
    this.add("plugin:app|identifier", () => "com.velmora.app");
    this.add("plugin:window|is_maximized", () => false);
    for (const name of ["minimize_window", "toggle_maximize_window", "close_window"]) this.add(name, () => null);
    // The updater and the analytics client as a build without update server or analytics
    // service answers: nothing is offered, events are taken and dropped.
    this.add("plugin:updater|check", () => null);
    for (const name of ["download", "install", "download_and_install"])
      this.add(`plugin:updater|${name}`, ({ args }) => {
        throw new CommandError(`no update ${String(args.payload.rid)} is pending`);
      });
    this.add("plugin:aptabase|track_event", () => null);
    this.add("plugin:aptabase|clear_queue", () => null);
    this.add("plugin:event|listen", ({ args }) => {
      const event = args.has("event") && typeof args.payload.event === "string" ? args.payload.event : "";
      const handler = args.payload.handler;
      if (!event || !isChannelRef(handler)) throw new CommandError("listen needs an event name and a handler channel");
      const id = this.nextListener++;
      this.listeners.push({ id, event, channel: handler });
      return id;
    });
    this.add("plugin:event|unlisten", ({ args }) => {
      const index = this.listeners.findIndex((l) => l.id === args.payload.eventId && l.event === args.payload.event);
      if (index >= 0) this.listeners.splice(index, 1);
      return null;
    });
    this.add("plugin:event|emit", ({ args }) => {
      this.emit(typeof args.payload.event === "string" ? args.payload.event : "", args.any("payload"));
      return null;
    });
  }

  /** Adds or replaces a command. */
  add(name: string, body: FakeCommand): this {
    this.commands.set(name, body);
    return this;
  }

  /** Makes a command fail with the given error text. */
  fail(name: string, text: string): this {
    return this.add(name, () => {
      throw text;
    });
  }

  remove(name: string): this {
    this.commands.delete(name);
    return this;
  }

  has(name: string): boolean {
    return this.commands.has(name);
  }

  /** The calls made of one command, in order. */
  callsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === name).map((c) => c.args);
  }

  /** Answers a call: the command's value, or a rejection with its error text (a string). */
  async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const body = this.commands.get(cmd);
    if (!body) throw cmd.startsWith("plugin:") ? notAllowed(cmd) : notFound(cmd);
    const ctx: CommandContext = {
      args: new FakeArgs(cmd, args),
      send: (channel, message) => this.send(channel.__velmoraChannel, message),
      emit: (event, payload) => this.emit(event, payload),
    };
    try {
      return await body(ctx);
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
  }

  /** Sends {event, id, payload} to every listener of the event, in the order of the calls. */
  emit(event: string, payload: unknown): void {
    for (const l of this.listeners) if (l.event === event) this.send(l.channel.__velmoraChannel, { event, id: l.id, payload });
  }

  /** The number of listeners of an event. */
  listenerCount(event: string): number {
    return this.listeners.filter((l) => l.event === event).length;
  }

  /** Forgets every listener (the page has gone). */
  clearListeners(): void {
    this.listeners.length = 0;
  }

  private send(id: number, message: unknown): void {
    this.queue.push([id, JSON.parse(JSON.stringify(message ?? null))]);
    if (this.flushing) return;
    this.flushing = true;
    this.schedule(() => {
      this.flushing = false;
      const batch = this.queue.splice(0);
      this.deliver(batch);
    });
  }
}
