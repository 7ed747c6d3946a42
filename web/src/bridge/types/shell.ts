// The page interface that the application shell injects as `window.__velmora`.

/** A per-call stream of messages from a command, passed as an argument value. */
export interface ShellChannel<Message = unknown> {
  readonly id: number;
  onmessage: (message: Message) => void;
  /** Stops delivery to this channel. */
  close(): void;
  toJSON(): { __velmoraChannel: number };
}

export interface ShellChannelConstructor {
  new <Message = unknown>(onmessage?: (message: Message) => void): ShellChannel<Message>;
}

/** One delivery of an application event to a listener. */
export interface ShellEvent<Payload = unknown> {
  event: string;
  id: number;
  payload: Payload;
}

/** A content-security-policy violation of the page, as the shell keeps it. */
export interface PolicyViolation {
  directive: string;
  /** The refused address, or "inline". */
  blocked: string;
  sample: string;
}

export interface VelmoraShell {
  readonly isApp: true;
  /** Answers the command's JSON value, or rejects with its error text (a string). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: ShellChannelConstructor;
  /** Subscribes to an application event; answers the function that ends the subscription. */
  listen<Payload = unknown>(event: string, callback: (event: ShellEvent<Payload>) => void): Promise<() => Promise<unknown>>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  version(): Promise<string>;
  /** The page's policy violations so far. */
  policyViolations(): PolicyViolation[];
}

declare global {
  interface Window {
    __velmora?: VelmoraShell;
  }
}
