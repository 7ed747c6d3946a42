// Reads a command's arguments the way the native router does, failing with its texts.

export class CommandError extends Error {}

/** How the native side names a JSON value in its type errors. */
export function describe(value: unknown): string {
  if (value === null || value === undefined) return "null";
  if (typeof value === "boolean") return `boolean \`${value}\``;
  if (typeof value === "number") return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  if (typeof value === "string") return `string ${JSON.stringify(value)}`;
  if (Array.isArray(value)) return "sequence";
  return "map";
}

export function typeError(value: unknown, expected: string): string {
  return `invalid type: ${describe(value)}, expected ${expected}`;
}

/** A channel reference as the page sends it: {"__velmoraChannel": id}. */
export interface ChannelRef {
  __velmoraChannel: number;
}

export class FakeArgs {
  constructor(
    readonly command: string,
    readonly payload: Record<string, unknown>,
  ) {}

  fail(key: string, reason: string): never {
    throw new CommandError(`invalid args \`${key}\` for command \`${this.command}\`: ${reason}`);
  }

  has(key: string): boolean {
    return Object.prototype.hasOwnProperty.call(this.payload, key);
  }

  required(key: string): unknown {
    if (!this.has(key)) this.fail(key, `command ${this.command} missing required key ${key}`);
    return this.payload[key];
  }

  text(key: string): string {
    const v = this.required(key);
    if (typeof v !== "string") this.fail(key, typeError(v, "a string"));
    return v;
  }

  optText(key: string): string | null {
    const v = this.payload[key];
    if (v === undefined || v === null) return null;
    if (typeof v !== "string") this.fail(key, typeError(v, "a string"));
    return v;
  }

  number(key: string): number {
    const v = this.required(key);
    if (typeof v !== "number") this.fail(key, typeError(v, "f64"));
    return v;
  }

  optNumber(key: string): number | null {
    const v = this.payload[key];
    if (v === undefined || v === null) return null;
    if (typeof v !== "number") this.fail(key, typeError(v, "f64"));
    return v;
  }

  integer(key: string): number {
    const v = this.required(key);
    if (typeof v !== "number" || !Number.isInteger(v)) this.fail(key, typeError(v, "i64"));
    return v;
  }

  boolean(key: string): boolean {
    const v = this.required(key);
    if (typeof v !== "boolean") this.fail(key, typeError(v, "a boolean"));
    return v;
  }

  any(key: string): unknown {
    return this.has(key) ? this.payload[key] : null;
  }

  channel(key: string): ChannelRef {
    const v = this.required(key);
    if (!isChannelRef(v)) this.fail(key, typeError(v, "a channel reference"));
    return v;
  }
}

export function isChannelRef(value: unknown): value is ChannelRef {
  return typeof value === "object" && value !== null && Object.keys(value).length === 1 && typeof (value as ChannelRef).__velmoraChannel === "number";
}
