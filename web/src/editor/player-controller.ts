// Wraps the editor's video element: publishes the playhead time and the playback state,
// coalesces seeks, steps single frames, and skips the gaps between kept intervals.

import { FrameDurationEstimator } from "./frame-duration";
import { gapSkipTarget } from "./gap-skip";
import type { Interval } from "./interval-list";

export const PLAYBACK_RATES = [1, 1.5, 2] as const;

export interface PlayerState {
  isPlaying: boolean;
  /** Seconds; 0 while unknown or not finite. */
  duration: number;
  volume: number;
  muted: boolean;
  rate: number;
}

const INITIAL_STATE: PlayerState = { isPlaying: false, duration: 0, volume: 1, muted: false, rate: 1 };

/** The parts of a video element the controller uses. */
export interface PlayerVideoElement {
  currentTime: number;
  readonly duration: number;
  readonly paused: boolean;
  readonly readyState: number;
  playbackRate: number;
  defaultPlaybackRate: number;
  preservesPitch: boolean;
  volume: number;
  muted: boolean;
  preload: string;
  play(): Promise<void> | void;
  pause(): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
  requestVideoFrameCallback?(callback: (now: number, metadata: { mediaTime: number }) => void): number;
  cancelVideoFrameCallback?(handle: number): void;
}

export interface AnimationFrames {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

const windowFrames: AnimationFrames = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

const HAVE_METADATA = 1;
/** Added to a frame step's target so that it lands inside the wanted frame. */
const STEP_NUDGE_SECONDS = 0.001;

type Listener = () => void;

export class PlayerController {
  private video: PlayerVideoElement | null = null;
  private time = 0;
  private state: PlayerState = INITIAL_STATE;
  private readonly timeListeners = new Set<Listener>();
  private readonly stateListeners = new Set<Listener>();
  private seeking = false;
  private seekTarget = 0;
  private pendingTarget: number | null = null;
  private intervals: readonly Interval[] = [];
  private prevFrameTime: number | null = null;
  private lastFrameTime: number | null = null;
  private lastStepTarget: number | null = null;
  private readonly frames = new FrameDurationEstimator();
  private lastVolume = 1;
  private frameHandle: number | null = null;
  private rafHandle: number | null = null;
  private readonly events: Record<string, Listener>;

  constructor(private readonly animationFrames: AnimationFrames = windowFrames) {
    this.events = {
      loadstart: () => this.resetForSource(),
      loadedmetadata: () => this.onMetadata(),
      durationchange: () => this.onDuration(),
      play: () => this.onPlay(),
      pause: () => this.onPause(),
      seeked: () => this.onSeeked(),
      volumechange: () => this.onVolume(),
      ratechange: () => this.onRate(),
    };
  }

  subscribeTime = (listener: Listener): (() => void) => {
    this.timeListeners.add(listener);
    return () => this.timeListeners.delete(listener);
  };

  getTime = (): number => this.time;

  subscribeState = (listener: Listener): (() => void) => {
    this.stateListeners.add(listener);
    return () => this.stateListeners.delete(listener);
  };

  getState = (): PlayerState => this.state;

  /** The current estimate of one frame's duration, in seconds. */
  get frameDuration(): number {
    return this.frames.seconds;
  }

  attach(element: PlayerVideoElement | null): void {
    if (element === this.video) return;
    if (this.video) this.detach();
    if (!element) return;
    this.video = element;
    for (const [type, listener] of Object.entries(this.events)) element.addEventListener(type, listener);
    this.resetForSource();
    if (element.readyState >= HAVE_METADATA) this.onMetadata();
    if (this.hasFrameCallbacks(element)) this.requestVideoFrame(element);
    else if (!element.paused) this.startLoop();
  }

  detach(): void {
    const element = this.video;
    if (!element) return;
    for (const [type, listener] of Object.entries(this.events)) element.removeEventListener(type, listener);
    if (this.frameHandle !== null) element.cancelVideoFrameCallback?.(this.frameHandle);
    this.frameHandle = null;
    this.stopLoop();
    this.video = null;
    this.seeking = false;
    this.pendingTarget = null;
    this.patchState({ isPlaying: false });
  }

  seek(t: number): void {
    const duration = this.state.duration;
    let target = Math.max(0, Number.isFinite(t) ? t : 0);
    if (duration > 0) target = Math.min(target, duration);
    this.setTime(target);
    this.prevFrameTime = null;
    const video = this.video;
    if (!video) return;
    if (this.seeking) {
      this.pendingTarget = target;
      return;
    }
    if (video.readyState < HAVE_METADATA) {
      // Without metadata the element only records a start position and reports no "seeked".
      video.currentTime = target;
      return;
    }
    this.seeking = true;
    this.seekTarget = target;
    this.pendingTarget = null;
    video.currentTime = target;
  }

  togglePlay(): void {
    const video = this.video;
    if (!video) return;
    if (video.paused) this.requestPlay(video);
    else video.pause();
  }

  pause(): void {
    this.video?.pause();
  }

  /** One frame on or back, from the latest target while a seek is in flight (so quick presses
   *  add up), else from the shown frame: the element's position when it was paused (the frame
   *  callbacks of some engines report decoded frames ahead of it), the last presented frame while
   *  it played. */
  stepFrame(direction: 1 | -1): void {
    const video = this.video;
    const wasPaused = video?.paused ?? true;
    video?.pause();
    let base: number;
    if (this.seeking) base = this.pendingTarget ?? this.seekTarget;
    else if (video && wasPaused) base = video.currentTime;
    else base = this.lastFrameTime ?? video?.currentTime ?? this.time;
    // From a step's own target the frame starts a nudge earlier: the nudges do not add up.
    if (this.lastStepTarget !== null && Math.abs(base - this.lastStepTarget) < 1e-6) base -= STEP_NUDGE_SECONDS;
    this.seek(base + direction * this.frames.seconds + STEP_NUDGE_SECONDS);
    this.lastStepTarget = this.time;
  }

  /** The source's own frame duration (from its container), or null when it is not known; frame
   *  steps fall back on it while the measured one cannot be trusted. */
  setSourceFrameSeconds(seconds: number | null): void {
    this.frames.setSourceSeconds(seconds);
  }

  cycleRate(): void {
    const video = this.video;
    if (!video) return;
    const index = PLAYBACK_RATES.indexOf(this.state.rate as (typeof PLAYBACK_RATES)[number]);
    const next = index === -1 ? PLAYBACK_RATES[0] : PLAYBACK_RATES[(index + 1) % PLAYBACK_RATES.length];
    video.preservesPitch = true;
    video.playbackRate = next;
  }

  setVolume(v: number): void {
    const video = this.video;
    if (!video) return;
    const volume = Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
    video.volume = volume;
    if (volume > 0) {
      this.lastVolume = volume;
      video.muted = false;
    }
  }

  toggleMuted(): void {
    const video = this.video;
    if (!video) return;
    if (this.state.muted) {
      if (video.volume === 0) video.volume = this.lastVolume > 0 ? this.lastVolume : 1;
      video.muted = false;
    } else {
      if (video.volume > 0) this.lastVolume = video.volume;
      video.muted = true;
    }
  }

  setIntervals(list: readonly Interval[]): void {
    this.intervals = list;
  }

  private setTime(t: number): void {
    if (t === this.time) return;
    this.time = t;
    for (const listener of [...this.timeListeners]) listener();
  }

  private patchState(changes: Partial<PlayerState>): void {
    const changed = (Object.keys(changes) as (keyof PlayerState)[]).some((key) => changes[key] !== this.state[key]);
    if (!changed) return;
    this.state = { ...this.state, ...changes };
    for (const listener of [...this.stateListeners]) listener();
  }

  private hasFrameCallbacks(video: PlayerVideoElement): boolean {
    return typeof video.requestVideoFrameCallback === "function";
  }

  private resetForSource(): void {
    const video = this.video;
    if (!video) return;
    this.seeking = false;
    this.pendingTarget = null;
    this.prevFrameTime = null;
    this.lastFrameTime = null;
    this.lastStepTarget = null;
    this.frames.reset();
    this.lastVolume = 1;
    video.defaultPlaybackRate = 1;
    video.playbackRate = 1;
    video.preservesPitch = true;
    video.volume = 1;
    video.muted = false;
    this.setTime(0);
    this.patchState({ ...INITIAL_STATE, isPlaying: !video.paused });
  }

  private onMetadata(): void {
    if (this.video) this.video.preload = "auto";
    this.onDuration();
  }

  private onDuration(): void {
    const duration = this.video?.duration ?? 0;
    this.patchState({ duration: Number.isFinite(duration) && duration > 0 ? duration : 0 });
  }

  private onPlay(): void {
    const video = this.video;
    if (!video) return;
    this.prevFrameTime = video.currentTime;
    this.patchState({ isPlaying: true });
    if (!this.hasFrameCallbacks(video)) this.startLoop();
  }

  private onPause(): void {
    this.stopLoop();
    this.patchState({ isPlaying: false });
    const video = this.video;
    if (this.seeking || !video) return;
    this.setTime(video.currentTime);
    // A pause can leave the picture on a frame decoded ahead of the element's position (WebKit
    // does); a seek to the position shows the frame there, so that a frame step starts from the
    // frame on screen.
    this.seek(video.currentTime);
  }

  private onSeeked(): void {
    const video = this.video;
    if (!video) return;
    if (this.pendingTarget !== null && this.pendingTarget !== this.seekTarget) {
      this.seekTarget = this.pendingTarget;
      this.pendingTarget = null;
      video.currentTime = this.seekTarget;
      return;
    }
    this.seeking = false;
    this.pendingTarget = null;
    this.prevFrameTime = video.currentTime;
    // The element now shows the landed position; with frame callbacks the next presented frame
    // confirms it, until then a frame step starts from here, not from the frame before the seek.
    this.lastFrameTime = this.hasFrameCallbacks(video) ? null : video.currentTime;
    if (video.paused) this.setTime(video.currentTime);
  }

  private onVolume(): void {
    const video = this.video;
    if (!video) return;
    this.patchState({ volume: video.volume, muted: video.muted || video.volume === 0 });
  }

  private onRate(): void {
    const rate = this.video?.playbackRate;
    this.patchState({ rate: PLAYBACK_RATES.find((r) => r === rate) ?? 1 });
  }

  private requestPlay(video: PlayerVideoElement): void {
    try {
      const request = video.play();
      if (request) request.catch(() => undefined);
    } catch {
      // A refused play leaves the player paused.
    }
  }

  private requestVideoFrame(video: PlayerVideoElement): void {
    this.frameHandle = video.requestVideoFrameCallback!((_now, metadata) => {
      if (this.video !== video) return;
      this.requestVideoFrame(video);
      this.handleFrame(metadata.mediaTime);
    });
  }

  private startLoop(): void {
    if (this.rafHandle !== null) return;
    const tick = () => {
      const video = this.video;
      if (!video || video.paused) {
        this.rafHandle = null;
        return;
      }
      this.handleFrame(video.currentTime);
      this.rafHandle = this.animationFrames.request(tick);
    };
    this.rafHandle = this.animationFrames.request(tick);
  }

  private stopLoop(): void {
    if (this.rafHandle !== null) this.animationFrames.cancel(this.rafHandle);
    this.rafHandle = null;
  }

  private handleFrame(mediaTime: number): void {
    const video = this.video;
    if (!video) return;
    const playing = !video.paused;
    if (playing && video.playbackRate === 1 && this.lastFrameTime !== null) {
      this.frames.sample(mediaTime - this.lastFrameTime);
    }
    this.lastFrameTime = mediaTime;
    if (playing && !this.seeking) {
      this.setTime(mediaTime);
      const jump = gapSkipTarget(this.intervals, this.prevFrameTime, mediaTime);
      if (jump !== null) this.seek(jump);
      this.prevFrameTime = mediaTime;
    }
  }
}
