// A stand-in for WebCodecs' VideoDecoder in Node: chunks are "decoded" one per timer tick into
// frames that carry the chunk's timestamp, handed out in presentation order after a reorder delay.
import type { DecodePlatform, DecodedFrame, FrameDecoder } from "@/analysis/engine/decode/decode-source";

export class FrameCount {
  open = 0;
  made = 0;
}

export class FakeFrame implements DecodedFrame {
  private closed = false;

  constructor(
    readonly timestamp: number,
    readonly duration: number | null,
    private readonly count: FrameCount,
  ) {
    count.open += 1;
    count.made += 1;
  }

  clone(): this {
    if (this.closed) throw new Error("clone of a closed frame");
    return new FakeFrame(this.timestamp, this.duration, this.count) as this;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.count.open -= 1;
  }
}

export interface FakeDecoderOptions {
  /** Frames held back for reordering before the first output. */
  reorder?: number;
  /** Chunks taken per tick; 0 takes none (a stalled decoder). */
  perTick?: number;
  /** Fails when this many chunks were taken. */
  failAfter?: number;
  /** Answers of isConfigSupported by hardwareAcceleration. */
  supports?: Partial<Record<HardwareAcceleration, boolean>>;
  /** Frames report no duration. */
  noDuration?: boolean;
  /** flush() never settles. */
  stallFlush?: boolean;
}

interface Chunk {
  type: "key" | "delta";
  timestamp: number;
  duration?: number;
}

export class FakeDecoder implements FrameDecoder {
  state: CodecState = "unconfigured";
  readonly chunks: Chunk[] = [];
  private readonly waiting: Chunk[] = [];
  private readonly held: Chunk[] = [];
  private readonly dequeue: (() => void)[] = [];
  private flushes: (() => void)[] = [];
  private ticking = false;
  private taken = 0;
  maxQueue = 0;
  flushCalls = 0;
  config: VideoDecoderConfig | null = null;

  constructor(
    private readonly init: { output: (frame: FakeFrame) => void; error: (error: Error) => void },
    private readonly opts: FakeDecoderOptions,
    private readonly count: FrameCount,
  ) {}

  get decodeQueueSize(): number {
    return this.waiting.length;
  }

  configure(config: VideoDecoderConfig): void {
    this.config = config;
    this.state = "configured";
  }

  decode(chunk: EncodedVideoChunk): void {
    if (this.state !== "configured") throw new Error(`decode while ${this.state}`);
    const c = chunk as unknown as Chunk;
    if (this.chunks.length === 0 && c.type !== "key") throw new Error("the first chunk must be a key chunk");
    this.chunks.push(c);
    this.waiting.push(c);
    this.maxQueue = Math.max(this.maxQueue, this.waiting.length);
    this.schedule();
  }

  flush(): Promise<void> {
    this.flushCalls += 1;
    return new Promise((resolve, reject) => {
      if (this.state !== "configured") reject(new Error("flush while closed"));
      if (this.opts.stallFlush) return;
      this.flushes.push(resolve);
      this.schedule();
    });
  }

  close(): void {
    this.state = "closed";
    this.waiting.length = 0;
    this.held.length = 0;
  }

  addEventListener(_type: "dequeue", listener: () => void): void {
    this.dequeue.push(listener);
  }

  private schedule() {
    if (this.ticking) return;
    this.ticking = true;
    setTimeout(() => {
      this.ticking = false;
      this.tick();
    }, 0);
  }

  private emit(chunk: Chunk) {
    this.init.output(new FakeFrame(chunk.timestamp, this.opts.noDuration ? null : (chunk.duration ?? null), this.count));
  }

  private tick() {
    if (this.state !== "configured") return;
    const perTick = this.opts.perTick ?? 1;
    for (let i = 0; i < perTick && this.waiting.length > 0; i++) {
      const chunk = this.waiting.shift()!;
      this.taken += 1;
      if (this.opts.failAfter !== undefined && this.taken > this.opts.failAfter) {
        this.state = "closed";
        this.init.error(new Error("EncodingError: Decoding error."));
        return;
      }
      this.held.push(chunk);
      this.held.sort((a, b) => a.timestamp - b.timestamp);
      if (this.held.length > (this.opts.reorder ?? 2)) this.emit(this.held.shift()!);
      for (const l of this.dequeue) l();
    }
    if (this.waiting.length > 0) this.schedule();
    else if (this.flushes.length > 0 && perTick > 0) {
      for (const chunk of this.held.splice(0)) this.emit(chunk);
      for (const f of this.flushes.splice(0)) f();
    }
  }
}

/** A platform of fake decoders; `decoders` lists the ones made. */
export function fakePlatform(opts: FakeDecoderOptions = {}) {
  const count = new FrameCount();
  const decoders: FakeDecoder[] = [];
  const platform: DecodePlatform<FakeFrame> = {
    createDecoder(init) {
      const d = new FakeDecoder(init, opts, count);
      decoders.push(d);
      return d;
    },
    async isConfigSupported(config) {
      return { supported: opts.supports?.[config.hardwareAcceleration ?? "no-preference"] ?? true };
    },
    createChunk: (init) => init as unknown as EncodedVideoChunk,
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  return { platform, count, decoders };
}
