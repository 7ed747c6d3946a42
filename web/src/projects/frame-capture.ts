// One frame of a video as a JPEG data URL, taken through a hidden video element reading the
// video's URL (the velvideo server answers with CORS headers, so the canvas stays readable), and
// the tests that tell a black frame.

export interface GrabOptions {
  /** The time to show, from the duration in seconds (0 when unknown). */
  at: (duration: number) => number;
  maxWidth?: number;
  quality?: number;
  timeoutMs?: number;
}

/** What the grab needs of the page; tests pass fakes. */
export interface FrameCaptureEnv {
  createVideo(): HTMLVideoElement;
  createCanvas(): HTMLCanvasElement;
  /** Puts the hidden element into the page and answers its removal. */
  attach(video: HTMLVideoElement): () => void;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const TIMEOUT_TEXT = "Timeout caricamento anteprima";
export const LOAD_ERROR_TEXT = "Errore caricamento video per anteprima";
/** Attempts after the first one while the frame is black, and the pause between them. */
export const BLANK_RETRIES = 10;
export const RETRY_MS = 250;
/** Longest wait for the sought frame to be presented. */
export const FRAME_WAIT_MS = 250;

export const browserCaptureEnv: FrameCaptureEnv = {
  createVideo: () => document.createElement("video"),
  createCanvas: () => document.createElement("canvas"),
  attach: (video) => {
    // Kept in the page, out of sight: some engines present no frame of a detached element.
    video.setAttribute("aria-hidden", "true");
    video.style.cssText = "position:fixed;left:-10000px;top:0;width:2px;height:2px;opacity:0;pointer-events:none";
    document.body.append(video);
    return () => video.remove();
  },
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

type FrameCallbackVideo = HTMLVideoElement & { requestVideoFrameCallback?: (callback: () => void) => number };

/** The frame at `options.at(duration)` of the video at `url`: a JPEG data URL. Black frames are
 *  taken again up to 10 times, 250 ms apart; the last one is answered even when black. */
export function grabFrameAt(url: string, options: GrabOptions, env: FrameCaptureEnv = browserCaptureEnv): Promise<string> {
  const { at, maxWidth = Number.POSITIVE_INFINITY, quality = 0.85, timeoutMs = 15_000 } = options;
  return new Promise<string>((resolve, reject) => {
    const video = env.createVideo() as FrameCallbackVideo;
    const canvas = env.createCanvas();
    const timers = new Set<unknown>();
    let finished = false;
    let detach = () => {};

    const later = (run: () => void, ms: number) => {
      const handle = env.setTimeout(() => {
        timers.delete(handle);
        if (!finished) run();
      }, ms);
      timers.add(handle);
    };
    const finish = (outcome: () => void) => {
      if (finished) return;
      finished = true;
      for (const handle of timers) env.clearTimeout(handle);
      timers.clear();
      video.removeEventListener("loadedmetadata", onMetadata);
      video.removeEventListener("seeked", onSeeked);
      video.removeEventListener("error", onError);
      // Dropping the source and reloading frees the media pipeline behind the element.
      video.removeAttribute("src");
      try {
        video.load();
      } catch {
        // Nothing is left to free.
      }
      detach();
      outcome();
    };
    const fail = (error: unknown) => finish(() => reject(error));

    const capture = (attempt: number) => {
      try {
        const scale = Math.min(1, maxWidth / video.videoWidth);
        canvas.width = Math.max(1, Math.round(video.videoWidth * scale));
        canvas.height = Math.max(1, Math.round(video.videoHeight * scale));
        const context = canvas.getContext("2d", { willReadFrequently: true });
        if (!context) throw new Error("Canvas 2D non disponibile");
        context.drawImage(video, 0, 0, canvas.width, canvas.height);
        if (attempt < BLANK_RETRIES && isBlankFrame(context, canvas.width, canvas.height)) {
          later(() => capture(attempt + 1), RETRY_MS);
          return;
        }
        const dataUrl = canvas.toDataURL("image/jpeg", quality);
        finish(() => resolve(dataUrl));
      } catch (error) {
        fail(error);
      }
    };
    function onMetadata() {
      const duration = Number.isFinite(video.duration) ? video.duration : 0;
      video.currentTime = Math.max(0, Math.min(duration, at(duration)));
    }
    function onSeeked() {
      if (typeof video.requestVideoFrameCallback !== "function") {
        capture(0);
        return;
      }
      let started = false;
      const once = () => {
        if (started || finished) return;
        started = true;
        capture(0);
      };
      video.requestVideoFrameCallback(once);
      later(once, FRAME_WAIT_MS);
    }
    function onError() {
      fail(new Error(LOAD_ERROR_TEXT));
    }

    later(() => fail(new Error(TIMEOUT_TEXT)), timeoutMs);
    video.muted = true;
    video.playsInline = true;
    video.preload = "auto";
    video.crossOrigin = "anonymous";
    video.addEventListener("loadedmetadata", onMetadata);
    video.addEventListener("seeked", onSeeked);
    video.addEventListener("error", onError);
    detach = env.attach(video);
    video.src = url;
  });
}

/** Whether pixels (RGBA) are black: every 16th pixel is looked at, and none has a red, green or
 *  blue value above 8. */
export function isBlankPixels(data: ArrayLike<number>): boolean {
  for (let i = 0; i + 2 < data.length; i += 64) {
    if (data[i] > 8 || data[i + 1] > 8 || data[i + 2] > 8) return false;
  }
  return true;
}

/** Whether what is drawn on a 2-D context of width x height is black. */
export function isBlankFrame(context: CanvasRenderingContext2D, width: number, height: number): boolean {
  return isBlankPixels(context.getImageData(0, 0, width, height).data);
}

const PROBE_WIDTH = 64;

/** Whether an image (a data URL) is black, judged on a copy 64 px wide. */
export function isBlankImage(dataUrl: string): Promise<boolean> {
  return new Promise<boolean>((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      try {
        const canvas = document.createElement("canvas");
        canvas.width = PROBE_WIDTH;
        canvas.height = Math.max(1, Math.round((image.naturalHeight / Math.max(1, image.naturalWidth)) * PROBE_WIDTH));
        const context = canvas.getContext("2d", { willReadFrequently: true });
        if (!context) throw new Error("Canvas 2D non disponibile");
        context.drawImage(image, 0, 0, canvas.width, canvas.height);
        resolve(isBlankFrame(context, canvas.width, canvas.height));
      } catch (error) {
        reject(error);
      }
    };
    image.onerror = () => reject(new Error("Immagine non leggibile"));
    image.src = dataUrl;
  });
}
