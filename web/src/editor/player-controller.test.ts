import { describe, expect, it } from "vitest";
import { PlayerController } from "./player-controller";
import { FakeFrames, FakeVideo } from "@test-support/editor/fake-video";
import { FrameDurationEstimator } from "./frame-duration";
import { gapSkipTarget } from "./gap-skip";

function setup(options: { frameCallbacks?: boolean; duration?: number } = {}) {
  const video = new FakeVideo({ frameCallbacks: options.frameCallbacks ?? true });
  const frames = new FakeFrames();
  const player = new PlayerController(frames);
  player.attach(video);
  video.flush();
  video.loadMetadata(options.duration ?? 60);
  const published: number[] = [];
  player.subscribeTime(() => published.push(player.getTime()));
  return { video, frames, player, published };
}

/** Starts playback and presents frames every `step` seconds from `from` up to `to`. */
function playFrames(video: FakeVideo, from: number, to: number, step: number) {
  for (let t = from; t <= to + 1e-9; t += step) video.presentFrame(+t.toFixed(6));
}

describe("seek coalescing", () => {
  type Op = number | "seeked";
  it.each<[string, Op[], number[], number]>([
    // name, operations, element seeks, published time at the end
    ["three quick seeks: the first, then once the third", [10, 20, 30, "seeked", "seeked"], [10, 30], 30],
    ["a seek after the first landed goes straight out", [10, "seeked", 20, "seeked"], [10, 20], 20],
    ["asking again for the target in flight chains nothing", [10, 20, 10, "seeked"], [10], 10],
    ["a request during the chained seek chains once more", [10, 20, "seeked", 30, "seeked", "seeked"], [10, 20, 30], 30],
    ["targets are clamped to 0..duration", [-5, "seeked", 500, "seeked"], [0, 60], 60],
  ])("%s", (_name, ops, seeks, time) => {
    const { video, player } = setup();
    for (const op of ops) {
      if (op === "seeked") video.completeSeek();
      else player.seek(op);
    }
    expect(video.seeks).toEqual(seeks);
    expect(player.getTime()).toBe(time);
  });

  it("publishes the newest target at once, before the element moves", () => {
    const { video, player, published } = setup();
    player.seek(10);
    player.seek(20);
    player.seek(30);
    expect(published).toEqual([10, 20, 30]);
    expect(video.seeks).toEqual([10]);
  });

  it("clamps only below while the duration is unknown", () => {
    const video = new FakeVideo({ frameCallbacks: true });
    const player = new PlayerController(new FakeFrames());
    player.attach(video);
    player.seek(500);
    expect(video.seeks).toEqual([500]);
    video.duration = Number.POSITIVE_INFINITY;
    video.fire("durationchange");
    expect(player.getState().duration).toBe(0);
  });

  it("a seek before the element has metadata does not wait for a seeked that never comes", () => {
    const video = new FakeVideo({ frameCallbacks: true });
    video.readyState = 0;
    const player = new PlayerController(new FakeFrames());
    player.attach(video);
    player.seek(5);
    player.seek(7);
    expect(video.seeks).toEqual([5, 7]);
  });

  it("a seek without an element only publishes the time", () => {
    const player = new PlayerController(new FakeFrames());
    player.seek(12);
    expect(player.getTime()).toBe(12);
  });
});

describe("stepFrame", () => {
  it("two steps during one seek land two frames on", () => {
    const { video, player } = setup();
    video.presentFrame(10);
    player.stepFrame(1);
    player.stepFrame(1);
    video.completeSeek();
    video.completeSeek();
    expect(video.seeks).toHaveLength(2);
    expect(video.seeks[1]).toBeCloseTo(10 + 2 / 30 + 0.001, 9);
  });

  it("steps from the last presented frame, pausing, and back from it", () => {
    const { video, player } = setup();
    video.presentFrame(4);
    player.stepFrame(-1);
    expect(video.seeks).toEqual([4 - 1 / 30 + 0.001]);
    expect(video.paused).toBe(true);
  });

  it("uses the measured frame duration", () => {
    const { video, player } = setup();
    void video.play();
    playFrames(video, 0, 2, 0.04);
    player.stepFrame(1);
    video.flush();
    expect(video.seeks[0]).toBeCloseTo(2 + 0.04 + 0.001, 9);
  });

  it("steps from the paused element's position, not from a frame reported ahead of it", () => {
    const { video, player } = setup();
    video.advanceTo(20);
    video.presentFrame(20.1);
    video.advanceTo(20);
    player.stepFrame(-1);
    expect(video.seeks).toEqual([20 - 1 / 30 + 0.001]);
  });

  it.each<[string, number | null, number[], number]>([
    // name, the source's frame duration, measured deltas, the step
    ["the source's duration before anything has played", 0.04, [], 0.04],
    ["the source's over a median several frames long (a slow renderer)", 0.04, Array(10).fill(0.12), 0.04],
    ["the source's over a median far below it", 0.04, Array(10).fill(0.01), 0.04],
    ["a median that agrees with the source's", 1 / 30, Array(10).fill(0.0334), 0.0334],
    ["never a millisecond: such deltas are not frames", null, Array(10).fill(0.001), 1 / 30],
  ])("takes %s", (_name, source, deltas, step) => {
    const { video, player } = setup();
    player.setSourceFrameSeconds(source);
    void video.play();
    video.flush();
    let t = 5;
    video.presentFrame(t);
    for (const d of deltas) video.presentFrame((t = +(t + d).toFixed(6)));
    video.pause();
    video.flush();
    video.completeSeek();
    player.stepFrame(1);
    expect(video.seeks.at(-1)).toBeCloseTo(t + step + 0.001, 9);
  });

  it("a pause after playing seeks to the element's position, so the picture shows that frame", () => {
    const { video, player } = setup();
    void video.play();
    video.flush();
    playFrames(video, 0, 1, 0.04);
    video.advanceTo(1.013);
    video.pause();
    video.flush();
    expect(video.seeks).toEqual([1.013]);
    video.completeSeek();
    player.stepFrame(-1);
    expect(video.seeks.at(-1)).toBeCloseTo(1.013 - 0.04 + 0.001, 9);
  });

  it("ten steps each way land ten frames on and back, the nudge not adding up", () => {
    const { video, player } = setup();
    player.setSourceFrameSeconds(0.04);
    video.advanceTo(2);
    for (const direction of [...Array(10).fill(1), ...Array(10).fill(-1)] as (1 | -1)[]) {
      player.stepFrame(direction);
      video.completeSeek();
    }
    expect(video.seeks[9]).toBeCloseTo(2.4 + 0.001, 9);
    expect(video.seeks.at(-1)).toBeCloseTo(2 + 0.001, 9);
  });

  it.each([
    ["without per-frame callbacks", false],
    ["with per-frame callbacks, before the new frame is presented", true],
  ])("%s steps from where the last seek landed", (_name, frameCallbacks) => {
    const { video, player } = setup({ frameCallbacks });
    video.presentFrame(1);
    player.seek(8);
    video.completeSeek();
    player.stepFrame(1);
    expect(video.seeks.at(-1)).toBeCloseTo(8 + 1 / 30 + 0.001, 9);
  });
});

describe("frame duration estimate", () => {
  it.each<[string, number[], number]>([
    ["starts at 1/30 s", [], 1 / 30],
    ["25 frames per second converge to 0.04 s", Array(40).fill(0.04), 0.04],
    ["zero deltas and deltas of 0.2 s or more are ignored", [0, 0.2, 0.5, -0.04], 1 / 30],
    ["the median resists outliers", [0.04, 0.04, 0.19, 0.04, 0.01], 0.04],
    ["an even count takes the upper middle value", [0.01, 0.02, 0.03, 0.04], 0.03],
    ["only the last 30 count", [...Array(30).fill(0.05), ...Array(16).fill(0.02)], 0.02],
  ])("%s", (_name, deltas, expected) => {
    const estimator = new FrameDurationEstimator();
    deltas.forEach((d) => estimator.sample(d));
    expect(estimator.seconds).toBeCloseTo(expected, 12);
  });

  it.each<[string, boolean, number, number]>([
    ["at rate 1 with per-frame callbacks", true, 1, 0.04],
    ["at rate 1 with the animation-frame loop", false, 1, 0.04],
    ["at rate 1.5 nothing changes", true, 1.5, 1 / 30],
  ])("playing a 25 fps video %s", (_name, frameCallbacks, rate, expected) => {
    const { video, player, frames } = setup({ frameCallbacks });
    video.playbackRate = rate;
    void video.play();
    video.flush();
    for (let i = 0; i <= 40; i++) {
      if (frameCallbacks) video.presentFrame(i * 0.04);
      else {
        video.advanceTo(i * 0.04);
        frames.tick();
      }
    }
    expect(player.frameDuration).toBeCloseTo(expected, 9);
  });
});

describe("gap skipping", () => {
  const intervals = [
    { start: 1, end: 3 },
    { start: 5, end: 6 },
    { start: 8, end: 9 },
  ];
  it.each<[string, number | null, number, number | null]>([
    ["crossing the end of interval 1 jumps to interval 2", 2.96, 3.0, 5],
    ["crossing it by more than a frame still jumps", 2.9, 3.5, 5],
    ["crossing the end of interval 2 jumps to interval 3", 5.98, 6.02, 8],
    ["nothing after the last interval", 8.98, 9.02, null],
    ["nothing inside an interval", 2, 2.04, null],
    ["nothing without a previous frame", null, 3.0, null],
    ["nothing backwards", 3.1, 2.9, null],
    ["nothing when the next start is already behind", 2.9, 5.5, null],
  ])("%s", (_name, p, m, target) => {
    expect(gapSkipTarget(intervals, p, m)).toBe(target);
  });

  it.each([true, false])("playback jumps the gaps (per-frame callbacks: %s)", (frameCallbacks) => {
    const { video, player, frames } = setup({ frameCallbacks });
    player.setIntervals(intervals);
    player.seek(2);
    video.completeSeek();
    void video.play();
    video.flush();
    const frame = (t: number) => {
      if (frameCallbacks) video.presentFrame(t);
      else {
        video.advanceTo(t);
        frames.tick();
      }
    };
    frame(2.5);
    frame(3.02);
    expect(player.getTime()).toBe(5);
    expect(video.seeks.at(-1)).toBe(5);
    video.completeSeek();
    // After a seek into the gap before interval 3, playback runs through it and jumps only at its end.
    player.seek(7);
    video.completeSeek();
    frame(7.5);
    frame(8.5);
    expect(player.getTime()).toBe(8.5);
    frame(9.04);
    expect(player.getTime()).toBe(9.04);
    expect(video.seeks).toEqual([2, 5, 7]);
  });
});

describe("playback state", () => {
  it("publishes a new record only on a change", () => {
    const { video, player } = setup();
    const seen = [player.getState()];
    player.subscribeState(() => seen.push(player.getState()));
    void video.play();
    video.flush();
    video.fire("durationchange");
    expect(seen).toHaveLength(2);
    expect(seen[1]).toEqual({ isPlaying: true, duration: 60, volume: 1, muted: false, rate: 1 });
    expect(seen[1]).not.toBe(seen[0]);
  });

  it("raises the preload hint at loadedmetadata", () => {
    const { video } = setup();
    expect(video.preload).toBe("auto");
  });

  it("a refused play leaves it paused", async () => {
    const { video, player } = setup();
    video.refusePlay = true;
    player.togglePlay();
    await Promise.resolve();
    expect(player.getState().isPlaying).toBe(false);
  });

  it("publishes the element's time at pause, unless a seek is in flight", () => {
    const { video, player } = setup({ frameCallbacks: false });
    void video.play();
    video.flush();
    video.advanceTo(12.3);
    video.pause();
    video.flush();
    expect(player.getTime()).toBe(12.3);
    void video.play();
    player.seek(30);
    video.pause();
    video.flush();
    expect(player.getTime()).toBe(30);
  });

  it("the animation-frame loop runs only while playing", () => {
    const { video, frames } = setup({ frameCallbacks: false });
    expect(frames.pending).toBe(0);
    void video.play();
    video.flush();
    expect(frames.pending).toBe(1);
    frames.tick();
    expect(frames.pending).toBe(1);
    video.pause();
    video.flush();
    expect(frames.pending).toBe(0);
  });

  it("a new source resets rate, volume, mute, time and the frame estimate", () => {
    const { video, player } = setup();
    void video.play();
    playFrames(video, 0, 1, 0.04);
    player.setVolume(0.3);
    player.cycleRate();
    player.seek(10);
    video.completeSeek();
    video.flush();
    video.pause();
    video.fire("loadstart");
    video.flush();
    expect(player.getTime()).toBe(0);
    expect(player.frameDuration).toBeCloseTo(1 / 30, 12);
    expect(player.getState()).toEqual({ isPlaying: false, duration: 0, volume: 1, muted: false, rate: 1 });
    expect([video.playbackRate, video.defaultPlaybackRate, video.volume, video.muted]).toEqual([1, 1, 1, false]);
  });

  it("detach stops listening, cancels frame callbacks and reports not playing", () => {
    const { video, player } = setup();
    void video.play();
    video.flush();
    expect(video.hasFrameCallback).toBe(true);
    player.detach();
    expect(video.listenerCount()).toBe(0);
    expect(video.hasFrameCallback).toBe(false);
    expect(player.getState().isPlaying).toBe(false);
    player.seek(5);
    expect(video.seeks).toEqual([]);
  });
});

describe("volume and rate", () => {
  it("mute at 0.3 then unmute restores 0.3", () => {
    const { video, player } = setup();
    player.setVolume(0.3);
    video.flush();
    player.toggleMuted();
    video.flush();
    expect(player.getState()).toMatchObject({ muted: true, volume: 0.3 });
    player.toggleMuted();
    video.flush();
    expect(player.getState()).toMatchObject({ muted: false, volume: 0.3 });
  });

  it("volume 0 reads as muted, and the mute button restores the last non-zero volume", () => {
    const { video, player } = setup();
    player.setVolume(0.6);
    player.setVolume(0);
    video.flush();
    expect(player.getState()).toMatchObject({ muted: true, volume: 0 });
    player.toggleMuted();
    video.flush();
    expect(player.getState()).toMatchObject({ muted: false, volume: 0.6 });
  });

  it("a volume above 0 unmutes; values are clamped to 0..1", () => {
    const { video, player } = setup();
    player.toggleMuted();
    player.setVolume(4);
    video.flush();
    expect(player.getState()).toMatchObject({ muted: false, volume: 1 });
  });

  it("cycles 1 -> 1.5 -> 2 -> 1, with pitch preserved", () => {
    const { video, player } = setup();
    const rates: number[] = [];
    for (let i = 0; i < 3; i++) {
      player.cycleRate();
      video.flush();
      rates.push(player.getState().rate);
    }
    expect(rates).toEqual([1.5, 2, 1]);
    expect(video.preservesPitch).toBe(true);
  });

  it("a rate outside the list reads as 1 and cycles to 1", () => {
    const { video, player } = setup();
    video.playbackRate = 0.5;
    video.flush();
    expect(player.getState().rate).toBe(1);
    player.cycleRate();
    video.flush();
    expect(video.playbackRate).toBe(1.5);
  });
});
