import { afterEach, describe, expect, it, vi } from "vitest";
import { type FakeDecoder, type FakeDecoderOptions, type FakeFrame, fakePlatform } from "@test-support/analysis/fake-webcodecs";
import { fileBlob, ffmpegVideo, h264Args } from "@test-support/analysis/video-fixtures";
import { readFileSync } from "node:fs";
import { type DecodeSource, openDecodeSource } from "./decode-source";

const faststart = () => ffmpegVideo("h264-faststart.mp4", h264Args(2, ["-movflags", "+faststart"]));
const fourSeconds = () => ffmpegVideo("h264-4s.mp4", h264Args(4, ["-movflags", "+faststart"]));

async function open(path: string, opts: FakeDecoderOptions = {}) {
  const fake = fakePlatform(opts);
  const source = await openDecodeSource({ kind: "file", file: fileBlob(path) }, fake.platform);
  return { source, ...fake };
}

/** Runs the whole sequence, closing each frame; answers (frameIdx, grid time, frame timestamp) triples. */
async function collect(source: DecodeSource<FakeFrame>, args: Parameters<DecodeSource<FakeFrame>["frames"]>) {
  const out: { frameIdx: number; timestamp: number; frameUs: number }[] = [];
  for await (const item of source.frames(...args)) {
    out.push({ frameIdx: item.frameIdx, timestamp: item.timestamp, frameUs: item.frame.timestamp });
    item.frame.close();
  }
  return out;
}

/** Presentation times of a 30 fps track, as the container's timescale of 15360 rounds them. */
const frameUs = (k: number) => Math.round((k * 512 * 1_000_000) / 15360);

afterEach(() => {
  vi.useRealTimers();
});

describe("openDecodeSource", () => {
  it("describes the source and asks for hardware decoding first", async () => {
    const { source } = await open(faststart());
    expect(source.info).toMatchObject({
      width: 320,
      height: 180,
      durationSec: 2,
      sampleCount: 60,
      timescale: 15360,
      editOffsetSec: 1024 / 15360,
      hardwareAcceleration: "prefer-hardware",
    });
    expect(source.info.codec).toMatch(/^avc1\./);
    expect(source.config).toMatchObject({ codec: source.info.codec, codedWidth: 320, codedHeight: 180 });
    expect(source.config.description).toBeInstanceOf(Uint8Array);
    expect(source.presentationUs(source.samples[0])).toBe(0);
  });

  it("falls back to no preference, then gives up", async () => {
    const { source } = await open(faststart(), { supports: { "prefer-hardware": false } });
    expect(source.info.hardwareAcceleration).toBe("no-preference");
    const path = faststart();
    await expect(open(path, { supports: { "prefer-hardware": false, "no-preference": false } })).rejects.toMatchObject({
      name: "UnsupportedSourceError",
      message: expect.stringMatching(/^Codec avc1\.\w+ is not supported by the platform decoder$/),
    });
  });

  it("a failing support question counts as no", async () => {
    const fake = fakePlatform();
    fake.platform.isConfigSupported = async (config) => {
      if (config.hardwareAcceleration === "prefer-hardware") throw new TypeError("bad config");
      return { supported: true };
    };
    const source = await openDecodeSource({ kind: "file", file: fileBlob(faststart()) }, fake.platform);
    expect(source.info.hardwareAcceleration).toBe("no-preference");
  });

  it("without WebCodecs the source is unsupported", async () => {
    await expect(openDecodeSource({ kind: "file", file: fileBlob(faststart()) }, null)).rejects.toMatchObject({
      name: "UnsupportedSourceError",
      message: "WebCodecs VideoDecoder is not available",
    });
  });
});

describe("DecodeSource.frames", () => {
  it("serves a 15 fps grid from a 30 fps video with B-frames at the right presentation times", async () => {
    const { source, count, decoders } = await open(faststart());
    const got = await collect(source, [0, 0, 15, 2]);
    // The native sampling grid's answer for these frames: every grid time lands on a frame
    // boundary and takes the frame that starts there; the sum just short of 2 s is the end.
    const frames = Array.from({ length: 30 }, (_, k) => 2 * k);
    expect(got.map((g) => g.frameUs)).toEqual(frames.map(frameUs));
    expect(got.map((g) => g.frameIdx)).toEqual(frames.map((_, i) => i));
    expect(count.open, "every frame closed").toBe(0);
    expect(decoders[0].state).toBe("closed");
    expect(decoders[0].chunks[0]).toMatchObject({ type: "key", timestamp: 0, duration: 33333 });
    expect(decoders[0].maxQueue).toBeLessThanOrEqual(8);
  });

  it("starts one GOP before the start time and skips nothing it needs", async () => {
    const { source, decoders } = await open(fourSeconds());
    const got = await collect(source, [2.5, 75, 10, 3]);
    expect(decoders[0].chunks[0]).toMatchObject({ type: "key", timestamp: 1_000_000 });
    expect(got.map((g) => g.frameIdx)).toEqual([75, 76, 77, 78, 79]);
    expect(got.map((g) => g.frameUs)).toEqual([75, 78, 81, 84, 87].map(frameUs));
  });

  it("decodes from the first sample when asked", async () => {
    const { source, decoders } = await open(fourSeconds());
    const got = await collect(source, [2.5, 0, 10, 2.7, true]);
    expect(decoders[0].chunks[0].timestamp).toBe(0);
    expect(got.map((g) => g.frameUs)).toEqual([75, 78].map(frameUs));
  });

  it("repeats the last frame up to an end time past the video", async () => {
    const { source } = await open(faststart());
    const got = await collect(source, [1.8, 0, 10, 2.5]);
    expect(got.map((g) => g.frameUs)).toEqual([54, 57, 59, 59, 59, 59, 59].map(frameUs));
  });

  it("a file cut at half its bytes, its index at the front, ends where its data ends and says so", async () => {
    const whole = readFileSync(fourSeconds());
    const fake = fakePlatform();
    const source = await openDecodeSource({ kind: "file", file: new Blob([whole.subarray(0, whole.length >> 1)]) }, fake.platform);
    expect(source.info.durationSec, "the index still declares the whole video").toBe(4);
    const got = await collect(source, [0, 0, 15, 4]);
    expect(got.length).toBeGreaterThan(10);
    expect(got.length, "no frame stands in for the missing half").toBeLessThan(45);
    const last = got[got.length - 1];
    expect(source.endLine).toMatch(/^\[ENGINE\] video ends at \d+\.\d{3}s, before its declared length 4\.000s; /);
    expect(source.endLine).toContain(`; the last analysed frame is ${last.frameIdx} at ${last.timestamp.toFixed(3)}s`);
    const end = Number(/ends at ([\d.]+)s/.exec(source.endLine!)![1]);
    expect(last.timestamp).toBeLessThan(end + 0.1);
    expect(fake.count.open, "every frame closed").toBe(0);
  });

  it("a whole file leaves no end line", async () => {
    const { source } = await open(faststart());
    await collect(source, [0, 0, 15, 2]);
    expect(source.endLine).toBeNull();
  });

  it("a turned track is described and handed out upright", async () => {
    const stored = ffmpegVideo("h264-turned-stored.mp4", h264Args(1, ["-vf", "transpose=clock"]));
    const turned = ffmpegVideo("h264-turned.mp4", ["-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90"]);
    const fake = fakePlatform();
    const turns: unknown[] = [];
    fake.platform.upright = (frame, orientation) => {
      turns.push(orientation);
      return frame;
    };
    const source = await openDecodeSource({ kind: "file", file: fileBlob(turned) }, fake.platform);
    expect(source.info).toMatchObject({ width: 320, height: 180 });
    expect(source.config).toMatchObject({ codedWidth: 180, codedHeight: 320 });
    const got = await collect(source, [0, 0, 15, 1]);
    expect(turns).toHaveLength(got.length);
    expect(turns[0]).toEqual({ a: 0, b: -1, c: 1, d: 0 });
  });

  it("takes the default duration when frames report none", async () => {
    const { source } = await open(faststart(), { noDuration: true });
    const got = await collect(source, [0, 0, 30, 0.2]);
    // Frame 0 serves time 0 only because it lasts the first sample's duration; the seventh time,
    // 0.19999999999999998, is the end.
    expect(got.map((g) => g.frameUs)).toEqual([0, 1, 2, 3, 4, 5].map(frameUs));
  });

  it("leaving the loop early closes every queued and held frame and the decoder", async () => {
    const { source, count, decoders } = await open(faststart(), { reorder: 4 });
    let n = 0;
    for await (const item of source.frames(0, 0, 30, 2)) {
      item.frame.close();
      if (++n === 5) break;
    }
    expect(count.open).toBe(0);
    expect(decoders[0].state).toBe("closed");
    expect(source.stopped).toBe(true);
  });

  it("stop ends the sequence at its next step", async () => {
    const { source, count } = await open(faststart());
    const got: number[] = [];
    for await (const item of source.frames(0, 0, 30, 2)) {
      got.push(item.frameIdx);
      item.frame.close();
      if (got.length === 3) source.stop();
    }
    expect(got).toEqual([0, 1, 2]);
    expect(count.open).toBe(0);
  });

  it.each([
    { name: "between chunks", window: undefined },
    { name: "while sample data is read", window: 1 },
  ])("a decoder error ends the sequence with it, $name", async ({ window }) => {
    const { source, count } = await open(faststart(), { failAfter: 20 });
    if (window) {
      // Every sample in a window of its own: a read (a macrotask) lies between any two chunks.
      const read = source.reader.read.bind(source.reader);
      Object.assign(source.reader, {
        read: async (offset: number, length: number) => {
          await new Promise((resolve) => setTimeout(resolve, 1));
          return read(offset, Math.min(length, source.samples.find((s) => s.offset === offset)?.size ?? length));
        },
      });
    }
    await expect(collect(source, [0, 0, 15, 2])).rejects.toThrow("EncodingError: Decoding error.");
    expect(count.open).toBe(0);
  });

  it.each([
    {
      name: "while the feeder waits for it to take chunks",
      opts: { perTick: 0 },
      end: 2,
      waiting: (d: FakeDecoder) => d.decodeQueueSize >= 8,
    },
    { name: "in the flush", opts: { stallFlush: true }, end: 0.1, waiting: (d: FakeDecoder) => d.flushCalls > 0 },
  ])("a decoder that neither outputs nor fails for 10 s has stalled, $name", async ({ opts, end, waiting }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const { source, count, decoders } = await open(faststart(), opts);
    const outcome = collect(source, [0, 0, 15, end]).then(
      () => "ended",
      (e: Error) => e.message,
    );
    // Reading the file is real I/O: let the feeder reach its wait first.
    while (!decoders[0] || !waiting(decoders[0])) {
      await vi.advanceTimersByTimeAsync(1);
      await new Promise((resolve) => setImmediate(resolve));
    }
    await vi.advanceTimersByTimeAsync(9_900);
    expect(await Promise.race([outcome, Promise.resolve("pending")])).toBe("pending");
    await vi.advanceTimersByTimeAsync(200);
    expect(await outcome).toBe("video decoder stalled");
    expect(count.open).toBe(0);
  });
});
