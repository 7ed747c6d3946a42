// Reads a video through a detached <video> element: its description (size, duration, an
// estimate of the sampled frames), and frames grabbed by seeking to each sampling time.
import { BOUNDARY_TOLERANCE_US, before } from "@/analysis/engine/decode/sampling-grid";

/** What the extractor uses of a <video> element. */
export interface VideoElementLike {
  muted: boolean;
  playsInline: boolean;
  preload: string;
  crossOrigin: string | null;
  src: string;
  currentTime: number;
  readonly readyState: number;
  readonly seeking: boolean;
  readonly duration: number;
  readonly videoWidth: number;
  readonly videoHeight: number;
  readonly error: { code: number } | null;
  /** Calls back once the next frame has been presented (where the element offers it). */
  requestVideoFrameCallback?(callback: () => void): number;
  cancelVideoFrameCallback?(handle: number): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
  pause(): void;
  removeAttribute(name: string): void;
  load(): void;
}

export interface FrameExtractorEnv {
  createVideo(): VideoElementLike;
  createObjectURL(file: Blob): string;
  revokeObjectURL(url: string): void;
  createImageBitmap(video: VideoElementLike): Promise<ImageBitmap>;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserFrameExtractorEnv: FrameExtractorEnv = {
  createVideo: () => document.createElement("video"),
  createObjectURL: (file) => URL.createObjectURL(file),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  createImageBitmap: (video) => createImageBitmap(video as unknown as HTMLVideoElement),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface VideoInfo {
  /** Always 30: the element reports no frame rate. */
  fps: number;
  totalFrames: number;
  duration: number;
  width: number;
  height: number;
}

export interface ExtractedFrame {
  frameBitmap: ImageBitmap;
  frameIdx: number;
  timestamp: number;
}

/** The element's frame rate as the description gives it. */
export const ELEMENT_FPS = 30;
const WAIT_MS = 10_000;
const HAVE_CURRENT_DATA = 2;
const RELATIVE_SEEK_LIMIT_SEC = 2;
/** How long a seek's frame may take to be presented once "seeked" has fired. */
const PRESENT_WAIT_MS = 250;

/** The failure text for a media error code (none: the element said nothing, or timed out). */
export function videoLoadErrorText(code: number | undefined): string {
  switch (code) {
    case 1:
      return "Video loading was aborted";
    case 2:
      return "Network error while loading video";
    case 3:
      return "Video decode error - file may be corrupted";
    case 4:
      return "Video format not supported by this browser";
    default:
      return "Failed to load video";
  }
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class FrameExtractor {
  videoFps = 0;
  totalFrames = 0;
  duration = 0;
  width = 0;
  height = 0;
  videoUrl: string | null = null;
  video: VideoElementLike | null = null;
  loaded = false;
  startTime = 0;
  startFrame = 0;
  endTime = Infinity;
  lastSeekTime = -1;
  private seekResolve: (() => void) | null = null;
  /** Cleared when the element's frame callback once failed to come: it is not waited for again. */
  private frameCallbacks = true;
  private loading: Promise<void> | null = null;

  constructor(
    readonly videoFile: string | Blob,
    readonly targetFps = 15,
    private readonly env: FrameExtractorEnv = browserFrameExtractorEnv,
  ) {}

  setStartOffset(time: number, frame: number): void {
    this.startTime = time;
    this.startFrame = frame;
  }

  /** End of the frame sequence (exclusive); the duration caps it. */
  setEndTime(time: number): void {
    this.endTime = time;
  }

  async load(): Promise<void> {
    if (this.loaded) return;
    this.loading ??= this.open().finally(() => {
      this.loading = null;
    });
    return this.loading;
  }

  async getVideoInfo(): Promise<VideoInfo> {
    await this.load();
    this.videoFps = ELEMENT_FPS;
    if (this.totalFrames === 0 && this.duration > 0) {
      this.totalFrames = Math.ceil(this.duration * Math.min(this.targetFps, this.videoFps));
    }
    return { fps: this.videoFps, totalFrames: this.totalFrames, duration: this.duration, width: this.width, height: this.height };
  }

  /** Frames from the start offset, one per sampling period, until the end (exclusive). */
  async *extractFramesAsBitmap(): AsyncGenerator<ExtractedFrame, void, undefined> {
    const info = await this.getVideoInfo();
    const period = 1 / Math.min(this.targetFps, info.fps);
    const end = Math.min(info.duration, this.endTime);
    let index = this.startFrame;
    let time = this.startTime;
    while (before(time, end * 1_000_000)) {
      let frameBitmap: ImageBitmap;
      try {
        frameBitmap = await this.grabFrameAt(time);
      } catch (error) {
        throw new Error(`Seek source failed at ${time.toFixed(2)}s (frame ${index}): ${messageOf(error)}`, { cause: error });
      }
      yield { frameBitmap, frameIdx: index, timestamp: time };
      time += period;
      index += 1;
    }
    this.revokeUrl();
  }

  /**
   * The frame shown at `time`: a forward step under 2 s moves the current time by the step. The
   * first grab always seeks: a detached element that has only loaded shows no frame to copy yet.
   * The element is asked for two microseconds later (it rounds both the time asked for and its
   * frames' times to microseconds), so that a time within the grid's tolerance of a frame
   * boundary shows the frame that starts there, as in the decode source.
   */
  async grabFrameAt(time: number): Promise<ImageBitmap> {
    await this.load();
    const video = this.video!;
    const first = this.lastSeekTime < 0;
    const step = first ? 0 : time - this.lastSeekTime;
    const target = time + (2 * BOUNDARY_TOLERANCE_US) / 1_000_000;
    if (step > 0 && step < RELATIVE_SEEK_LIMIT_SEC) await this.seek(video, Math.max(video.currentTime + step, target));
    else if (first || time !== this.lastSeekTime || video.seeking) await this.seek(video, target);
    this.lastSeekTime = time;
    await this.waitForFrameData(video);
    return this.env.createImageBitmap(video);
  }

  /** Releases the element and the object URL; a later use loads again. */
  dispose(): void {
    const video = this.video;
    if (video) {
      video.pause();
      video.removeAttribute("src");
      video.load();
    }
    this.video = null;
    this.revokeUrl();
    this.videoUrl = null;
    this.loaded = false;
    this.lastSeekTime = -1;
    this.seekResolve = null;
  }

  private revokeUrl(): void {
    if (this.videoUrl?.startsWith("blob:")) {
      this.env.revokeObjectURL(this.videoUrl);
      this.videoUrl = null;
    }
  }

  private async open(): Promise<void> {
    const video = this.env.createVideo();
    video.muted = true;
    video.playsInline = true;
    video.preload = "metadata";
    video.crossOrigin = "anonymous";
    this.videoUrl = typeof this.videoFile === "string" ? this.videoFile : this.env.createObjectURL(this.videoFile);
    this.video = video;
    await this.waitFor(
      video,
      ["loadedmetadata"],
      () => video.readyState > 0 || new Error(videoLoadErrorText(undefined)),
      () => {
        video.src = this.videoUrl!;
      },
    );
    this.duration = video.duration;
    this.width = video.videoWidth;
    this.height = video.videoHeight;
    video.addEventListener("seeked", () => {
      const resolve = this.seekResolve;
      this.seekResolve = null;
      resolve?.();
    });
    this.loaded = true;
  }

  /**
   * Seeks and waits for "seeked", then for the new frame to be presented: an element may report
   * the seek done while a bitmap of it still shows the frame before.
   */
  private async seek(video: VideoElementLike, time: number): Promise<void> {
    const presented = this.frameCallbacks ? this.nextPresentedFrame(video) : null;
    try {
      await this.waitFor(
        video,
        [],
        () => new Error(`seek to ${time.toFixed(2)}s timed out`),
        (done) => {
          this.seekResolve = done;
          video.currentTime = time;
        },
      );
    } catch (error) {
      presented?.cancel();
      throw error;
    }
    if (presented && !(await presented.within(PRESENT_WAIT_MS))) this.frameCallbacks = false;
  }

  /** The element's next presented frame, when it offers frame callbacks. */
  private nextPresentedFrame(video: VideoElementLike): { within(ms: number): Promise<boolean>; cancel(): void } | null {
    if (typeof video.requestVideoFrameCallback !== "function") return null;
    let fired = false;
    let wake: (() => void) | null = null;
    const handle = video.requestVideoFrameCallback(() => {
      fired = true;
      wake?.();
    });
    const cancel = () => video.cancelVideoFrameCallback?.(handle);
    return {
      cancel,
      within: (ms) =>
        fired
          ? Promise.resolve(true)
          : new Promise<boolean>((resolve) => {
              const timer = this.env.setTimeout(() => {
                cancel();
                resolve(false);
              }, ms);
              wake = () => {
                this.env.clearTimeout(timer);
                resolve(true);
              };
            }),
    };
  }

  private async waitForFrameData(video: VideoElementLike): Promise<void> {
    if (video.readyState >= HAVE_CURRENT_DATA) return;
    if (video.preload !== "auto") video.preload = "auto";
    await this.waitFor(video, ["loadeddata", "canplay"], () => new Error(`no video frame data at ${video.currentTime.toFixed(2)}s`));
  }

  /**
   * Waits for one of `events` (or for `begin`'s own completion), failing with the element's
   * error text on "error". After 10 s `onTimeout` answers true to go on, or the error to fail with.
   */
  private waitFor(video: VideoElementLike, events: string[], onTimeout: () => true | Error, begin?: (done: () => void) => void): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let timer: unknown = null;
      const finish = (error?: Error) => {
        for (const e of events) video.removeEventListener(e, succeed);
        video.removeEventListener("error", fail);
        this.env.clearTimeout(timer);
        if (error) reject(error);
        else resolve();
      };
      const succeed = () => finish();
      const fail = () => finish(new Error(videoLoadErrorText(video.error?.code)));
      for (const e of events) video.addEventListener(e, succeed);
      video.addEventListener("error", fail);
      timer = this.env.setTimeout(() => {
        const verdict = onTimeout();
        finish(verdict === true ? undefined : verdict);
      }, WAIT_MS);
      begin?.(succeed);
    });
  }
}
