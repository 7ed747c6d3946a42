// The analysis worker's own frame source: a video read through a ByteReader, demultiplexed with
// MP4Box.js, decoded with WebCodecs, one decoded frame handed out per point of the time grid.
import type { VideoByteSource } from "@/analysis/types";
import { type ByteReader, type FetchLike, openByteReader } from "./byte-reader";
import { LeadingSampleFilter, type TrackSample, decodeStart, presentationUs } from "./decode-plan";
import { FrameGrid, type GridFrame } from "./sampling-grid";
import { UnsupportedSourceError, codecDescription, codedSize, decoderCodec, firstVideoTrack, parseMovie } from "./mp4-container";
import { type Orientation, isUpright, orientationOf, uprightSize, uprightVideoFrame } from "./orientation";

export { UnsupportedSourceError };

/** Sample data is read in windows of at least this many bytes. */
export const SAMPLE_WINDOW_BYTES = 8 * 1024 * 1024;
/** The feeder waits while the decoder holds this many chunks. */
export const DECODER_QUEUE_LIMIT = 8;
/** A decoder that neither outputs nor fails for this long while the feeder waits on it has stalled. */
export const DECODER_STALL_MS = 10_000;

export interface DecodeSourceInfo {
  /** The track's codec string as the container gives it. */
  codec: string;
  /** The size shown: the stored size turned by the track's display matrix, as the frames are handed out. */
  width: number;
  height: number;
  durationSec: number;
  sampleCount: number;
  timescale: number;
  editOffsetSec: number;
  hardwareAcceleration: HardwareAcceleration;
}

/** What the decode source uses of a decoded frame. */
export interface DecodedFrame {
  readonly timestamp: number;
  readonly duration: number | null;
  clone(): this;
  close(): void;
}

/** What the decode source uses of a VideoDecoder. */
export interface FrameDecoder {
  readonly state: CodecState;
  readonly decodeQueueSize: number;
  configure(config: VideoDecoderConfig): void;
  decode(chunk: EncodedVideoChunk): void;
  flush(): Promise<void>;
  close(): void;
  addEventListener(type: "dequeue", listener: () => void): void;
}

/** The platform's WebCodecs pieces and timers, passed in so that tests can stand in for them. */
export interface DecodePlatform<F extends DecodedFrame = VideoFrame> {
  createDecoder(init: { output: (frame: F) => void; error: (error: Error) => void }): FrameDecoder;
  isConfigSupported(config: VideoDecoderConfig): Promise<{ supported?: boolean }>;
  createChunk(init: EncodedVideoChunkInit): EncodedVideoChunk;
  fetch?: FetchLike;
  /** The upright copy of a frame of a turned track (the stored frame closed); without it frames stay as stored. */
  upright?(frame: F, orientation: Orientation): F;
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** WebCodecs and timers of the running browser or worker; none when there is no VideoDecoder. */
export function webCodecsPlatform(): DecodePlatform | null {
  if (typeof VideoDecoder === "undefined") return null;
  return {
    createDecoder: (init) => new VideoDecoder({ output: init.output, error: (e) => init.error(e) }),
    isConfigSupported: (config) => VideoDecoder.isConfigSupported(config),
    createChunk: (init) => new EncodedVideoChunk(init),
    upright: uprightVideoFrame,
    now: () => performance.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

async function supported<F extends DecodedFrame>(platform: DecodePlatform<F>, config: VideoDecoderConfig) {
  try {
    return (await platform.isConfigSupported(config)).supported === true;
  } catch {
    return false;
  }
}

export async function openDecodeSource<F extends DecodedFrame = VideoFrame>(
  source: VideoByteSource,
  platform: DecodePlatform<F> | null = webCodecsPlatform() as DecodePlatform<F> | null,
): Promise<DecodeSource<F>> {
  if (!platform) throw new UnsupportedSourceError("WebCodecs VideoDecoder is not available");
  const reader = await openByteReader(source, platform.fetch);
  const parsed = await parseMovie(reader);
  const { track, samples, editOffset } = firstVideoTrack(parsed);
  const size = codedSize(track);
  const orientation = orientationOf(track.matrix);
  const shown = uprightSize(orientation, size.width, size.height);
  const description = codecDescription(parsed.file, track.id);
  const config: VideoDecoderConfig = {
    codec: decoderCodec(track.codec),
    codedWidth: size.width,
    codedHeight: size.height,
    ...(description ? { description } : {}),
    hardwareAcceleration: "prefer-hardware",
  };
  if (!(await supported(platform, config))) {
    config.hardwareAcceleration = "no-preference";
    if (!(await supported(platform, config))) {
      throw new UnsupportedSourceError(`Codec ${track.codec} is not supported by the platform decoder`);
    }
  }
  const info: DecodeSourceInfo = {
    codec: track.codec,
    width: shown.width,
    height: shown.height,
    durationSec: track.duration / track.timescale,
    sampleCount: samples.length,
    timescale: track.timescale,
    editOffsetSec: editOffset / track.timescale,
    hardwareAcceleration: config.hardwareAcceleration!,
  };
  return new DecodeSource(info, reader, samples, config, editOffset, platform, orientation);
}

/** One byte window of sample data, re-read when a sample lies outside it. */
class SampleBytes {
  private start = 0;
  private bytes: Uint8Array<ArrayBuffer> = new Uint8Array(0);

  constructor(private readonly reader: ByteReader) {}

  async of(sample: TrackSample): Promise<Uint8Array<ArrayBuffer>> {
    if (sample.offset < this.start || sample.offset + sample.size > this.start + this.bytes.length) {
      const length = Math.min(Math.max(SAMPLE_WINDOW_BYTES, sample.size), this.reader.size - sample.offset);
      this.bytes = await this.reader.read(sample.offset, Math.max(0, length));
      this.start = sample.offset;
      if (this.bytes.length < sample.size) {
        throw new Error(`Video data ends inside a sample (bytes ${sample.offset}-${sample.offset + sample.size - 1})`);
      }
    }
    return this.bytes.subarray(sample.offset - this.start, sample.offset - this.start + sample.size);
  }
}

export class DecodeSource<F extends DecodedFrame = VideoFrame> {
  stopped = false;
  /** Set when the file's data ended before the track's declared length: where, for the run's log. */
  endLine: string | null = null;

  constructor(
    readonly info: DecodeSourceInfo,
    readonly reader: ByteReader,
    /** Decode order. */
    readonly samples: readonly TrackSample[],
    readonly config: VideoDecoderConfig,
    /** Track timescale units. */
    readonly editOffset: number,
    private readonly platform: DecodePlatform<F>,
    readonly orientation: Orientation = { a: 1, b: 0, c: 0, d: 1 },
  ) {}

  /** The item with its frame upright, as the track is shown. */
  private upright(item: GridFrame<F>): GridFrame<F> {
    if (isUpright(this.orientation) || !this.platform.upright) return item;
    return { ...item, frame: this.platform.upright(item.frame, this.orientation) };
  }

  /** Ends the sequence at its next step. */
  stop(): void {
    this.stopped = true;
  }

  presentationUs(sample: TrackSample): number {
    return presentationUs(sample, this.editOffset);
  }

  /**
   * One decoded frame per grid time startTime + k / targetFps below endTime, in grid order. The
   * receiver owns each frame; leaving the loop early closes everything still held.
   */
  async *frames(
    startTime: number,
    startFrame: number,
    targetFps: number,
    endTime: number,
    decodeFromFileStart = false,
  ): AsyncGenerator<GridFrame<F>, void, undefined> {
    const { platform } = this;
    const grid = new FrameGrid<F>(startTime, startFrame, targetFps, endTime, (f) => f.clone());
    const first = this.samples[0];
    let defaultDurationUs = Math.round((first.duration / first.timescale) * 1_000_000);
    let kept: F | null = null;
    let last: GridFrame<F> | null = null;
    let dataEnded = false;
    let failure: Error | null = null;
    let lastOutputAt = platform.now();
    let wake: (() => void) | null = null;
    const wakeFeeder = () => {
      const w = wake;
      wake = null;
      w?.();
    };
    const throwFailure = () => {
      if (failure) throw failure;
    };

    const decoder = platform.createDecoder({
      output: (frame) => {
        if (this.stopped) {
          frame.close();
          return;
        }
        lastOutputAt = platform.now();
        if (frame.duration) defaultDurationUs = frame.duration;
        grid.fill(frame, frame.timestamp + (frame.duration || defaultDurationUs));
        kept?.close();
        kept = frame;
        wakeFeeder();
      },
      error: (error) => {
        failure ??= error;
        wakeFeeder();
      },
    });

    // Waits for the decoder to wake the feeder, or for `work` to settle. A decoder that neither
    // outputs nor fails for the stall time meanwhile has stalled: otherwise the run would hang.
    const waitForDecoder = (work?: Promise<void>) =>
      new Promise<void>((resolve, reject) => {
        const since = platform.now();
        let timer: unknown;
        const settle = (error?: Error) => {
          platform.clearTimeout(timer);
          wake = null;
          if (error) reject(error);
          else resolve();
        };
        const arm = (ms: number) => {
          timer = platform.setTimeout(() => {
            const silent = platform.now() - Math.max(since, lastOutputAt);
            if (silent >= DECODER_STALL_MS) settle(new Error("video decoder stalled"));
            else arm(DECODER_STALL_MS - silent);
          }, ms);
        };
        arm(DECODER_STALL_MS);
        if (work)
          work.then(
            () => settle(),
            (e: unknown) => settle(failure ?? (e instanceof Error ? e : new Error(String(e)))),
          );
        else wake = () => settle();
      });

    try {
      decoder.configure(this.config);
      decoder.addEventListener("dequeue", wakeFeeder);
      const start = decodeStart(this.samples, this.editOffset, startTime, decodeFromFileStart);
      const leading = new LeadingSampleFilter(start, this.editOffset);
      const bytes = new SampleBytes(this.reader);

      for (let i = start.index; i < this.samples.length && !this.stopped && !grid.exhausted; i++) {
        const sample = this.samples[i];
        if (leading.skips(sample, i)) continue;
        // A file cut short keeps its index: the samples past the data are not there.
        if (sample.offset + sample.size > this.reader.size) {
          dataEnded = true;
          break;
        }
        const data = await bytes.of(sample);
        if (this.stopped) break;
        throwFailure();
        decoder.decode(
          this.platform.createChunk({
            type: sample.is_sync ? "key" : "delta",
            timestamp: this.presentationUs(sample),
            duration: Math.round((sample.duration / sample.timescale) * 1_000_000),
            data,
          }),
        );
        for (;;) {
          throwFailure();
          for (let item = grid.take(); item; item = grid.take()) {
            if (this.stopped) item.frame.close();
            else yield (last = this.upright(item));
          }
          if (this.stopped || decoder.decodeQueueSize < DECODER_QUEUE_LIMIT) break;
          await waitForDecoder();
        }
      }

      if (!this.stopped) {
        await waitForDecoder(decoder.flush());
        throwFailure();
        const held = kept as F | null;
        if (held && dataEnded) {
          // Up to one frame past the last one there, not the missing rest.
          const oneFrame = held.duration || defaultDurationUs;
          const readEnd = held.timestamp + oneFrame;
          grid.fill(held, readEnd + oneFrame);
          for (let item = grid.take(); item; item = grid.take()) {
            if (this.stopped) item.frame.close();
            else yield (last = this.upright(item));
          }
          this.endLine =
            `[ENGINE] video ends at ${(readEnd / 1e6).toFixed(3)}s, before its declared length ${this.info.durationSec.toFixed(3)}s; ` +
            (last ? `the last analysed frame is ${last.frameIdx} at ${last.timestamp.toFixed(3)}s` : "no frame analysed");
        } else if (held) grid.fill(held, null);
        for (let item = grid.take(); item; item = grid.take()) {
          if (this.stopped) item.frame.close();
          else yield (last = this.upright(item));
        }
      }
    } finally {
      this.stopped = true;
      grid.clear((f) => f.close());
      (kept as F | null)?.close();
      kept = null;
      if (decoder.state !== "closed") decoder.close();
    }
  }
}
