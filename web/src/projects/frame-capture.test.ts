import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { grabFrameAt, isBlankPixels, type FrameCaptureEnv } from "@/projects/frame-capture";

// A video element that loads when its source is set and seeks at once, and a canvas whose
// pixels are the frames the test lists (the last one repeats).
class FakeVideo extends EventTarget {
  muted = false;
  playsInline = false;
  preload = "";
  crossOrigin: string | null = null;
  videoWidth = 1920;
  videoHeight = 1080;
  duration = 20;
  sought: number[] = [];
  loads = 0;
  removedSrc = 0;
  frameCallbacks: Array<() => void> = [];
  withFrameCallback = true;
  fail = false;
  private time = 0;
  get currentTime() {
    return this.time;
  }
  set currentTime(t: number) {
    this.time = t;
    this.sought.push(t);
    setTimeout(() => this.dispatchEvent(new Event("seeked")), 0);
  }
  set src(_url: string) {
    setTimeout(() => this.dispatchEvent(new Event(this.fail ? "error" : "loadedmetadata")), 0);
  }
  get requestVideoFrameCallback() {
    return this.withFrameCallback ? (cb: () => void) => this.frameCallbacks.push(cb) : undefined;
  }
  removeAttribute(name: string) {
    if (name === "src") this.removedSrc++;
  }
  load() {
    this.loads++;
  }
}

function fakeCanvas(frames: number[][]) {
  let drawn = 0;
  const canvas = {
    width: 0,
    height: 0,
    draws: () => drawn,
    getContext: () => ({
      drawImage: () => {
        drawn++;
      },
      getImageData: (_x: number, _y: number, w: number, h: number) => {
        const pixels = new Uint8ClampedArray(w * h * 4);
        const frame = frames[Math.min(drawn, frames.length) - 1] ?? [0, 0, 0];
        pixels.set(frame.slice(0, 3), 0);
        return { data: pixels };
      },
    }),
    toDataURL: (type: string, quality: number) => `data:${type};q=${quality};frame=${drawn}`,
  };
  return canvas;
}

function setUp(frames: number[][] = [[200, 200, 200]]) {
  const video = new FakeVideo();
  const canvas = fakeCanvas(frames);
  let attached = 0;
  let detached = 0;
  const env: FrameCaptureEnv = {
    createVideo: () => video as unknown as HTMLVideoElement,
    createCanvas: () => canvas as unknown as HTMLCanvasElement,
    attach: () => {
      attached++;
      return () => {
        detached++;
      };
    },
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  return { video, canvas, env, attachments: () => ({ attached, detached }) };
}

describe("grabbing a frame", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("seeks to the asked time within the video, waits for the frame and answers a JPEG of the scaled frame", async () => {
    const { video, canvas, env, attachments } = setUp();
    const grab = grabFrameAt("http://velvideo.localhost/x", { at: (d) => d * 0.1, maxWidth: 320, quality: 0.8 }, env);
    await vi.advanceTimersByTimeAsync(1);
    expect(video).toMatchObject({ muted: true, playsInline: true, preload: "auto", crossOrigin: "anonymous", sought: [2] });
    expect(canvas.draws()).toBe(0);
    video.frameCallbacks[0]();
    await expect(grab).resolves.toBe("data:image/jpeg;q=0.8;frame=1");
    expect([canvas.width, canvas.height]).toEqual([320, 180]);
    expect(video).toMatchObject({ removedSrc: 1, loads: 1 });
    expect(attachments()).toEqual({ attached: 1, detached: 1 });
  });

  it.each([
    { what: "past the end", at: () => 99, duration: 20, sought: 20 },
    { what: "before the start", at: () => -1, duration: 20, sought: 0 },
    { what: "of a video of unknown length", at: (d: number) => d + 1, duration: Number.POSITIVE_INFINITY, sought: 0 },
  ])("keeps a time $what within the video", async ({ at, duration, sought }) => {
    const { video, env } = setUp();
    video.duration = duration;
    const grab = grabFrameAt("u", { at }, env);
    await vi.advanceTimersByTimeAsync(300);
    await grab;
    expect(video.sought).toEqual([sought]);
  });

  it("captures 250 ms after the seek when no frame is presented, and at once without frame callbacks", async () => {
    const late = setUp();
    const first = grabFrameAt("u", { at: () => 0 }, late.env);
    // The seek ends 1 ms after the source is set (a fake timer of no delay).
    await vi.advanceTimersByTimeAsync(250);
    expect(late.canvas.draws()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await expect(first).resolves.toMatch(/frame=1$/);

    const none = setUp();
    none.video.withFrameCallback = false;
    const second = grabFrameAt("u", { at: () => 0 }, none.env);
    await vi.advanceTimersByTimeAsync(2);
    await expect(second).resolves.toMatch(/frame=1$/);
  });

  it("keeps the full size without a width limit and never makes a canvas of no size", async () => {
    const full = setUp();
    const grab = grabFrameAt("u", { at: () => 0 }, full.env);
    await vi.advanceTimersByTimeAsync(300);
    await grab;
    expect([full.canvas.width, full.canvas.height]).toEqual([1920, 1080]);

    const thin = setUp();
    thin.video.videoWidth = 4000;
    thin.video.videoHeight = 1;
    const thinGrab = grabFrameAt("u", { at: () => 0, maxWidth: 320 }, thin.env);
    await vi.advanceTimersByTimeAsync(300);
    await thinGrab;
    expect([thin.canvas.width, thin.canvas.height]).toEqual([320, 1]);
  });

  it("takes a black frame again, 250 ms apart, until one is not black", async () => {
    const { canvas, env } = setUp([
      [0, 0, 0],
      [8, 8, 8],
      [0, 9, 0],
    ]);
    const grab = grabFrameAt("u", { at: () => 0 }, env);
    await vi.advanceTimersByTimeAsync(251);
    expect(canvas.draws()).toBe(1);
    await vi.advanceTimersByTimeAsync(250);
    expect(canvas.draws()).toBe(2);
    await vi.advanceTimersByTimeAsync(250);
    await expect(grab).resolves.toMatch(/frame=3$/);
  });

  it("answers the eleventh black frame", async () => {
    const { canvas, env } = setUp([[0, 0, 0]]);
    const grab = grabFrameAt("u", { at: () => 0 }, env);
    await vi.advanceTimersByTimeAsync(251 + 9 * 250);
    expect(canvas.draws()).toBe(10);
    await vi.advanceTimersByTimeAsync(250);
    await expect(grab).resolves.toMatch(/frame=11$/);
    await vi.advanceTimersByTimeAsync(5000);
    expect(canvas.draws()).toBe(11);
  });

  it("fails after the time-out, cleans up once and draws nothing later", async () => {
    const { video, canvas, env, attachments } = setUp([[0, 0, 0]]);
    const grab = grabFrameAt("u", { at: () => 0, timeoutMs: 1000 }, env);
    const failed = expect(grab).rejects.toThrow("Timeout caricamento anteprima");
    await vi.advanceTimersByTimeAsync(1000);
    await failed;
    const draws = canvas.draws();
    await vi.advanceTimersByTimeAsync(5000);
    expect(canvas.draws()).toBe(draws);
    expect(video).toMatchObject({ removedSrc: 1, loads: 1 });
    expect(attachments()).toEqual({ attached: 1, detached: 1 });
  });

  it("fails when the video cannot be loaded", async () => {
    const { video, env } = setUp();
    video.fail = true;
    const grab = grabFrameAt("u", { at: () => 0 }, env);
    const failed = expect(grab).rejects.toThrow("Errore caricamento video per anteprima");
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(video).toMatchObject({ removedSrc: 1, loads: 1 });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(video.loads).toBe(1);
  });
});

describe("black frames", () => {
  const pixels = (count: number, set: Array<[number, number]> = []) => {
    const data = new Uint8ClampedArray(count * 4);
    for (const [index, value] of set) data[index] = value;
    return data;
  };
  it.each([
    { what: "all black", data: pixels(64), blank: true },
    { what: "8 on a sampled pixel", data: pixels(64, [[64 * 2 + 1, 8]]), blank: true },
    { what: "9 in the green of a sampled pixel", data: pixels(64, [[64 + 1, 9]]), blank: false },
    { what: "9 in the blue of the first pixel", data: pixels(64, [[2, 9]]), blank: false },
    {
      what: "bright on a pixel that is not sampled",
      data: pixels(64, [
        [4, 255],
        [5, 255],
        [6, 255],
      ]),
      blank: true,
    },
    { what: "bright alpha only", data: pixels(64, [[3, 255]]), blank: true },
  ])("$what is blank: $blank", ({ data, blank }) => {
    expect(isBlankPixels(data)).toBe(blank);
  });
});
