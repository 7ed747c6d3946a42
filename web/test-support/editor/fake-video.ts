// A scripted stand-in for a video element, for the player controller's tests: events are queued
// as a browser queues them and delivered by `flush`, seeks finish when the test says so, and
// presented frames (with or without per-frame callbacks) are driven by hand.

import type { AnimationFrames, PlayerVideoElement } from "@/editor/player-controller";

type Listener = () => void;

export class FakeVideo implements PlayerVideoElement {
  duration = Number.NaN;
  paused = true;
  readyState = 4;
  defaultPlaybackRate = 1;
  preservesPitch = true;
  preload = "metadata";
  refusePlay = false;
  /** Every time the controller set `currentTime`, in order. */
  readonly seeks: number[] = [];
  private time = 0;
  private rate = 1;
  private vol = 1;
  private mute = false;
  private readonly listeners = new Map<string, Set<Listener>>();
  private queued: string[] = [];
  private frameCallback: ((now: number, metadata: { mediaTime: number }) => void) | null = null;
  private nextHandle = 1;
  requestVideoFrameCallback?: PlayerVideoElement["requestVideoFrameCallback"];
  cancelVideoFrameCallback?: PlayerVideoElement["cancelVideoFrameCallback"];

  constructor(options: { frameCallbacks?: boolean } = {}) {
    if (options.frameCallbacks) {
      this.requestVideoFrameCallback = (callback) => {
        this.frameCallback = callback;
        return this.nextHandle++;
      };
      this.cancelVideoFrameCallback = () => {
        this.frameCallback = null;
      };
    }
  }

  get currentTime() {
    return this.time;
  }
  set currentTime(t: number) {
    this.time = t;
    this.seeks.push(t);
  }
  get playbackRate() {
    return this.rate;
  }
  set playbackRate(r: number) {
    if (r !== this.rate) this.queued.push("ratechange");
    this.rate = r;
  }
  get volume() {
    return this.vol;
  }
  set volume(v: number) {
    if (v !== this.vol) this.queued.push("volumechange");
    this.vol = v;
  }
  get muted() {
    return this.mute;
  }
  set muted(m: boolean) {
    if (m !== this.mute) this.queued.push("volumechange");
    this.mute = m;
  }

  play(): Promise<void> {
    if (this.refusePlay) return Promise.reject(new Error("NotAllowedError"));
    if (this.paused) {
      this.paused = false;
      this.queued.push("play");
    }
    return Promise.resolve();
  }

  pause(): void {
    if (!this.paused) {
      this.paused = true;
      this.queued.push("pause");
    }
  }

  addEventListener(type: string, listener: Listener): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }

  removeEventListener(type: string, listener: Listener): void {
    this.listeners.get(type)?.delete(listener);
  }

  listenerCount(): number {
    return [...this.listeners.values()].reduce((n, set) => n + set.size, 0);
  }

  get hasFrameCallback(): boolean {
    return this.frameCallback !== null;
  }

  /** Fires an event at once, after delivering what was queued before it. */
  fire(type: string): void {
    this.flush();
    for (const listener of [...(this.listeners.get(type) ?? [])]) listener();
  }

  /** Delivers the queued events (and any they cause) in order. */
  flush(): void {
    while (this.queued.length > 0) {
      const type = this.queued.shift()!;
      for (const listener of [...(this.listeners.get(type) ?? [])]) listener();
    }
  }

  /** The element has its metadata: duration known, "loadedmetadata" and "durationchange". */
  loadMetadata(duration: number): void {
    this.duration = duration;
    this.readyState = 1;
    this.fire("loadedmetadata");
    this.fire("durationchange");
  }

  /** The seek in flight lands: "seeked" fires. */
  completeSeek(): void {
    this.fire("seeked");
  }

  /** Playback reaches media time t (not a seek). */
  advanceTo(t: number): void {
    this.time = t;
  }

  /** Playback reaches media time t and presents a frame there (per-frame callback, if any). */
  presentFrame(t: number): void {
    this.time = t;
    this.flush();
    const callback = this.frameCallback;
    this.frameCallback = null;
    callback?.(0, { mediaTime: t });
  }
}

/** Animation frames driven by hand. */
export class FakeFrames implements AnimationFrames {
  private callbacks = new Map<number, () => void>();
  private next = 1;

  request(callback: () => void): number {
    const handle = this.next++;
    this.callbacks.set(handle, callback);
    return handle;
  }

  cancel(handle: number): void {
    this.callbacks.delete(handle);
  }

  get pending(): number {
    return this.callbacks.size;
  }

  tick(): void {
    const due = [...this.callbacks.values()];
    this.callbacks.clear();
    for (const callback of due) callback();
  }
}
