import { afterEach, describe, expect, it, vi } from "vitest";

import { FrameExtractor, type FrameExtractorEnv, type VideoElementLike } from "./frame-extractor";

interface FakeVideoSpec {
  duration?: number;
  /** A media error code raised instead of the metadata. */
  loadError?: number;
  /** No answer at all to the source. */
  silent?: boolean;
  /** Frame data is there after each seek; otherwise it comes only once preload is "auto". */
  dataAfterSeek?: boolean;
  /** Frame data never comes. */
  noData?: boolean;
  /** Seeks never complete. */
  stuckSeeks?: boolean;
  /** Frame callbacks: the seek's frame is presented a turn after "seeked", or never. */
  frameCallbacks?: "after-seeked" | "never";
}

/** A <video> element that answers like a browser's, reporting its time to the millisecond. */
class FakeVideo implements VideoElementLike {
  muted = false;
  playsInline = false;
  crossOrigin: string | null = null;
  readyState = 0;
  seeking = false;
  duration = NaN;
  videoWidth = 0;
  videoHeight = 0;
  error: { code: number } | null = null;
  readonly sets: number[] = [];
  readonly removed: string[] = [];
  loads = 0;
  paused = 0;
  frameRequests = 0;
  /** Whether the frame of the last seek has been presented. */
  presented = true;
  private frameCallback: (() => void) | null = null;
  private time = 0;
  private preloadValue = "";
  private source = "";
  private readonly listeners = new Map<string, Set<() => void>>();

  constructor(private readonly spec: FakeVideoSpec) {}

  get preload() {
    return this.preloadValue;
  }
  set preload(value: string) {
    this.preloadValue = value;
    if (value === "auto" && !this.spec.noData && this.readyState < 2) {
      this.later(() => {
        this.readyState = 2;
        this.dispatch("loadeddata");
      });
    }
  }

  get src() {
    return this.source;
  }
  set src(value: string) {
    this.source = value;
    if (this.spec.silent) return;
    this.later(() => {
      if (this.spec.loadError) {
        this.error = { code: this.spec.loadError };
        this.dispatch("error");
        return;
      }
      this.duration = this.spec.duration ?? 10;
      this.videoWidth = 1920;
      this.videoHeight = 1080;
      this.readyState = 1;
      this.dispatch("loadedmetadata");
    });
  }

  get currentTime() {
    return Math.round(this.time * 1000) / 1000;
  }
  set currentTime(value: number) {
    this.sets.push(value);
    this.seeking = true;
    if (this.spec.stuckSeeks) return;
    this.presented = false;
    this.later(() => {
      this.time = value;
      this.seeking = false;
      if (this.spec.dataAfterSeek) this.readyState = 2;
      this.dispatch("seeked");
      if (this.spec.frameCallbacks !== "after-seeked") return;
      this.later(() => {
        this.presented = true;
        const callback = this.frameCallback;
        this.frameCallback = null;
        callback?.();
      });
    });
  }

  get requestVideoFrameCallback() {
    if (!this.spec.frameCallbacks) return undefined;
    return (callback: () => void) => {
      this.frameRequests += 1;
      this.frameCallback = callback;
      return this.frameRequests;
    };
  }

  cancelVideoFrameCallback() {
    this.frameCallback = null;
  }

  addEventListener(type: string, listener: () => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: () => void) {
    this.listeners.get(type)?.delete(listener);
  }
  listenerCount(type: string) {
    return this.listeners.get(type)?.size ?? 0;
  }
  pause() {
    this.paused += 1;
  }
  removeAttribute(name: string) {
    this.removed.push(name);
  }
  load() {
    this.loads += 1;
  }

  private dispatch(type: string) {
    for (const l of [...(this.listeners.get(type) ?? [])]) l();
  }
  private later(run: () => void) {
    setTimeout(run, 0);
  }
}

function fakeEnv(spec: FakeVideoSpec = {}) {
  const videos: FakeVideo[] = [];
  const revoked: string[] = [];
  let objectUrls = 0;
  const env: FrameExtractorEnv = {
    createVideo: () => {
      const v = new FakeVideo(spec);
      videos.push(v);
      return v;
    },
    createObjectURL: () => `blob:app/${++objectUrls}`,
    revokeObjectURL: (url) => revoked.push(url),
    createImageBitmap: async (video) => ({ time: video.currentTime, presented: (video as FakeVideo).presented, close() {} }) as unknown as ImageBitmap,
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  return { env, videos, revoked };
}

const URL_SOURCE = "http://velvideo.localhost/%2Fv%2Fpartita.mp4";

async function collect(extractor: FrameExtractor) {
  const frames: { frameIdx: number; timestamp: number }[] = [];
  for await (const f of extractor.extractFramesAsBitmap()) frames.push({ frameIdx: f.frameIdx, timestamp: f.timestamp });
  return frames;
}

describe("the seek frame extractor", () => {
  afterEach(() => vi.useRealTimers());

  it("prepares a detached, muted element that loads only metadata, anonymously", async () => {
    const { env, videos } = fakeEnv();
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    await extractor.load();
    await extractor.load();
    expect(videos).toHaveLength(1);
    expect(videos[0]).toMatchObject({ muted: true, playsInline: true, preload: "metadata", crossOrigin: "anonymous", src: URL_SOURCE });
  });

  it.each([
    { duration: 10, totalFrames: 150 },
    { duration: 10.01, totalFrames: 151 },
    { duration: 0.05, totalFrames: 1 },
  ])("describes a $duration s video as $totalFrames frames at 30 fps", async ({ duration, totalFrames }) => {
    const { env } = fakeEnv({ duration });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    await expect(extractor.getVideoInfo()).resolves.toEqual({ fps: 30, totalFrames, duration, width: 1920, height: 1080 });
  });

  it("keeps its first estimate of the frames", async () => {
    const { env } = fakeEnv({ duration: 10 });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    await extractor.getVideoInfo();
    extractor.duration = 20;
    expect((await extractor.getVideoInfo()).totalFrames).toBe(150);
  });

  it("grabs frames from the start offset to the capped end, on the repeated-addition grid", async () => {
    const { env } = fakeEnv({ duration: 2, dataAfterSeek: true });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    extractor.setStartOffset(1.6, 24);
    extractor.setEndTime(99);
    const frames = await collect(extractor);
    let t = 1.6;
    const expected: number[] = [];
    while (t < 2) {
      expected.push(t);
      t += 1 / 15;
    }
    expect(frames.map((f) => f.timestamp)).toEqual(expected);
    expect(frames.map((f) => f.frameIdx)).toEqual(expected.map((_, i) => 24 + i));
  });

  it.each([
    { start: 10, end: Infinity },
    { start: 12, end: Infinity },
    { start: 3, end: 3 },
  ])("yields nothing from $start s with the end at min($end, duration)", async ({ start, end }) => {
    const { env } = fakeEnv({ duration: 10, dataAfterSeek: true });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    extractor.setStartOffset(start, 150);
    extractor.setEndTime(end);
    expect(await collect(extractor)).toEqual([]);
  });

  // The element is asked for each time 2 µs later (NUDGE); the fake element reads its time back in
  // whole milliseconds.
  const NUDGE = 2e-6;
  it.each([
    { what: "a forward step under 2 s moves by the step", times: [11.9336, 12.0], second: 11.934 + (12.0 - 11.9336) },
    { what: "a forward step that the element's time leaves short of the time asked for seeks to it", times: [11.9333, 12.0], second: 12.0 + NUDGE },
    { what: "a step of 2 s or more seeks to the time", times: [11.9333, 20.0], second: 20.0 + NUDGE },
    { what: "a step backwards seeks to the time", times: [11.9333, 5.0], second: 5.0 + NUDGE },
  ])("$what", async ({ times, second }) => {
    const { env, videos } = fakeEnv({ duration: 30, dataAfterSeek: true });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    for (const t of times) await extractor.grabFrameAt(t);
    expect(videos[0].sets).toEqual([times[0] + NUDGE, second]);
  });

  it("seeks for its first frame even at the element's time, and not again for the same time", async () => {
    const { env, videos } = fakeEnv({ duration: 30, dataAfterSeek: true });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    await extractor.load();
    videos[0].readyState = 2;
    await extractor.grabFrameAt(0);
    await extractor.grabFrameAt(0);
    expect(videos[0].sets).toEqual([NUDGE]);
  });

  it("copies a seek's frame only once the element has presented it", async () => {
    const { env, videos } = fakeEnv({ duration: 5, dataAfterSeek: true, frameCallbacks: "after-seeked" });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    const bitmaps = [await extractor.grabFrameAt(0), await extractor.grabFrameAt(1 / 15), await extractor.grabFrameAt(3)];
    expect(bitmaps.map((b) => (b as unknown as { presented: boolean }).presented)).toEqual([true, true, true]);
    expect(videos[0].frameRequests).toBe(3);
  });

  it("stops waiting for frame callbacks that once failed to come", async () => {
    vi.useFakeTimers();
    const { env, videos } = fakeEnv({ duration: 5, dataAfterSeek: true, frameCallbacks: "never" });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    const first = extractor.grabFrameAt(0);
    await vi.advanceTimersByTimeAsync(249);
    let done = false;
    void first.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(10);
    expect(done).toBe(true);
    const second = extractor.grabFrameAt(1 / 15);
    await vi.advanceTimersByTimeAsync(5);
    await second;
    expect(videos[0].frameRequests).toBe(1);
  });

  it("switches to full preloading only when frame data is missing", async () => {
    const withData = fakeEnv({ duration: 5, dataAfterSeek: true });
    await new FrameExtractor(URL_SOURCE, 15, withData.env).grabFrameAt(1);
    expect(withData.videos[0].preload).toBe("metadata");

    const without = fakeEnv({ duration: 5 });
    const bitmap = await new FrameExtractor(URL_SOURCE, 15, without.env).grabFrameAt(1);
    expect(without.videos[0].preload).toBe("auto");
    expect(bitmap).toMatchObject({ time: 1 });
    expect(without.videos[0].listenerCount("loadeddata") + without.videos[0].listenerCount("canplay")).toBe(0);
  });

  it.each([
    { code: 1, text: "Video loading was aborted" },
    { code: 2, text: "Network error while loading video" },
    { code: 3, text: "Video decode error - file may be corrupted" },
    { code: 4, text: "Video format not supported by this browser" },
  ])("fails to load with the text of error code $code", async ({ code, text }) => {
    const { env } = fakeEnv({ loadError: code });
    await expect(new FrameExtractor(URL_SOURCE, 15, env).getVideoInfo()).rejects.toThrow(text);
  });

  it.each<{ what: string; spec: FakeVideoSpec; text: string }>([
    { what: "metadata never comes", spec: { silent: true }, text: "Failed to load video" },
    { what: "frame data never comes", spec: { noData: true }, text: "Seek source failed at 0.00s (frame 0): no video frame data at 0.00s" },
    { what: "a seek never completes", spec: { stuckSeeks: true, dataAfterSeek: true }, text: "Seek source failed at 0.00s (frame 0): seek to 0.00s timed out" },
  ])("gives up after 10 s when $what", async ({ spec, text }) => {
    vi.useFakeTimers();
    const { env } = fakeEnv({ duration: 5, ...spec });
    const outcome = collect(new FrameExtractor(URL_SOURCE, 15, env)).then(
      () => "no failure",
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(9_990);
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(20);
    expect(await outcome).toBe(text);
  });

  it("revokes an object URL of a file after the last frame and on release, never a URL it was given", async () => {
    const file = fakeEnv({ duration: 0.1, dataAfterSeek: true });
    const fromFile = new FrameExtractor(new Blob(["x"]), 15, file.env);
    await collect(fromFile);
    expect(file.revoked).toEqual(["blob:app/1"]);
    fromFile.dispose();
    expect(file.revoked).toEqual(["blob:app/1"]);
    await fromFile.load();
    fromFile.dispose();
    expect(file.revoked).toEqual(["blob:app/1", "blob:app/2"]);

    const url = fakeEnv({ duration: 0.1, dataAfterSeek: true });
    const fromUrl = new FrameExtractor(URL_SOURCE, 15, url.env);
    await collect(fromUrl);
    fromUrl.dispose();
    expect(url.revoked).toEqual([]);
  });

  it("releases the element's media on dispose and loads afresh afterwards", async () => {
    const { env, videos } = fakeEnv({ duration: 5, dataAfterSeek: true });
    const extractor = new FrameExtractor(URL_SOURCE, 15, env);
    await extractor.grabFrameAt(1);
    extractor.dispose();
    expect(videos[0]).toMatchObject({ paused: 1, removed: ["src"], loads: 1 });
    expect(extractor).toMatchObject({ video: null, videoUrl: null, loaded: false });
    await extractor.grabFrameAt(1.5);
    expect(videos).toHaveLength(2);
    expect(videos[1].sets).toEqual([1.5 + 2e-6]);
  });
});
