// Follows at most one ball through the accepted detections of consecutive sampled frames.
// Positions are letterbox pixels, velocities pixels per frame period, times seconds of video.
import type { Detection, Point } from "@/bridge/types/analysis";
import type { Box } from "./types";

export interface BallTrackerConfig {
  /** Sampled frames per second. */
  targetFps: number;
  /** Speed in pixels per frame period above which the ball counts as moving. */
  moveThreshold: number;
  /** Longest gap without a detection that an ACTIVE track survives. */
  bridgeWindowSec: number;
  /** How long a measured ball may stay slow before the track falls back to PENDING. */
  stopWindowSec: number;
  /** Lifetime of candidates and static spots. */
  staticMaxSec: number;
  /** Fastest plausible ball, pixels per second. */
  maxBallSpeed: number;
}

export type TrackerState = "DEAD" | "PENDING" | "ACTIVE";

/** The detection fields the tracker reads. */
export type TrackerDetection = Pick<Detection, "cx" | "cy" | "conf">;

export interface TrackedFrame {
  frameIdx: number;
  timestamp: number;
  hasBall: boolean;
  pos: Point | null;
  conf: number;
  predicted: boolean;
}

interface TimedPoint extends Point {
  t: number;
}

export interface TrackCandidate {
  /** The last at most 3 points, oldest first. */
  history: TimedPoint[];
  speed: number;
  moving: boolean;
  movingCount: number;
  startTime: number;
  lastTime: number;
}

export interface StaticSpot {
  x: number;
  y: number;
  seen: number;
  lastSeenTime: number;
  confirmedUntil: number | null;
}

const MAX_STATIC_SPOTS = 32;
const SPOT_CONFIRM_SEEN = 8;
const CANDIDATE_HISTORY = 3;
const PROMOTE_MOVING_COUNT = 2;
const MISSED_DAMPING = 0.9;
const MAX_PREDICT_PERIODS = 5;
const MIN_PERIODS = 0.000001;

type Located = Point | Pick<Detection, "cx" | "cy">;

function pointOf(p: Located): Point {
  return "x" in p ? { x: p.x, y: p.y } : { x: p.cx, y: p.cy };
}

function distance(a: Located, b: Located): number {
  const pa = pointOf(a);
  const pb = pointOf(b);
  return Math.hypot(pa.x - pb.x, pa.y - pb.y);
}

function outside(p: Point, box: Box): boolean {
  return p.x < box.x1 || p.x > box.x2 || p.y < box.y1 || p.y > box.y2;
}

export class BallTracker {
  readonly config: BallTrackerConfig;

  state: TrackerState = "DEAD";
  x = 0;
  y = 0;
  vx = 0;
  vy = 0;
  conf = 0;
  missingFrames = 0;
  stoppedFrames = 0;
  lastTime: number | null = null;
  lastMeasuredPos: Point | null = null;
  lastMeasuredTime: number | null = null;
  candidate: TrackCandidate | null = null;
  staticSpots: StaticSpot[] = [];
  frameIdx = 0;
  frameTime = 0;
  /** Box of the play area, for measured positions; null means no bound. */
  areaBounds: Box | null = null;
  /** Box of the inflated play area, for predicted positions; null means no bound. */
  predictionBounds: Box | null = null;

  constructor(config: BallTrackerConfig) {
    this.config = { ...config };
  }

  get secondsPerFrame(): number {
    return 1 / this.config.targetFps;
  }

  get staticTolerance(): number {
    return Math.max(4, 2 * this.config.moveThreshold);
  }

  get associationGate(): number {
    return Math.max(this.config.maxBallSpeed * this.secondsPerFrame, this.staticTolerance);
  }

  get pendingGate(): number {
    return Math.max(3 * this.associationGate, this.staticTolerance);
  }

  update(detections: readonly TrackerDetection[], frameIdx: number, frameTime: number): TrackedFrame {
    this.frameIdx = frameIdx;
    this.frameTime = frameTime;
    this.pruneSpots();
    switch (this.state) {
      case "DEAD":
        return this.deadStep(detections);
      case "PENDING":
        return this.pendingStep(detections);
      case "ACTIVE":
        return this.activeStep(detections);
    }
  }

  private deadStep(detections: readonly TrackerDetection[]): TrackedFrame {
    const best = this.bestDetection(detections);
    if (best) {
      this.feedSpot(best);
      this.state = "PENDING";
      this.candidate = this.newCandidate(pointOf(best));
    }
    return this.emptyAnswer();
  }

  private pendingStep(detections: readonly TrackerDetection[]): TrackedFrame {
    const best = this.bestDetection(detections);
    if (best && this.candidate) {
      if (distance(best, this.lastHistoryPoint(this.candidate)) <= this.pendingGate) {
        this.associate(this.candidate, best);
        this.feedSpot(best);
        if (this.candidate.moving && this.candidate.movingCount >= PROMOTE_MOVING_COUNT) {
          this.promote(this.candidate, best.conf);
          return this.ballAnswer(false);
        }
      } else {
        this.candidate = this.newCandidate(pointOf(best));
      }
    }
    if (!this.candidate || this.candidateExpired(this.candidate)) this.goDead();
    return this.emptyAnswer();
  }

  private activeStep(detections: readonly TrackerDetection[]): TrackedFrame {
    const t = this.frameTime;
    const fps = this.config.targetFps;

    const periods = Math.min(Math.max((t - (this.lastTime ?? t)) * fps, 0), MAX_PREDICT_PERIODS);
    this.lastTime = t;
    if (this.missingFrames > 0) {
      this.vx *= MISSED_DAMPING;
      this.vy *= MISSED_DAMPING;
    }
    this.x += this.vx * periods;
    this.y += this.vy * periods;

    const predicted: Point = { x: this.x, y: this.y };
    let choice: TrackerDetection | null = null;
    let choiceDistance = Infinity;
    for (const detection of detections) {
      const spot = this.confirmedSpotAt(detection);
      if (spot) {
        this.refreshSpot(spot);
        continue;
      }
      const d = distance(detection, predicted);
      if (d <= this.associationGate && (choice === null || d < choiceDistance)) {
        choice = detection;
        choiceDistance = d;
      } else {
        this.feedSpot(detection);
      }
    }

    const measured = choice !== null;
    if (choice) {
      let measuredSpeed: number | null = null;
      if (this.lastMeasuredPos && this.lastMeasuredTime !== null) {
        const p = Math.max((t - this.lastMeasuredTime) * fps, MIN_PERIODS);
        this.vx = 0.5 * this.vx + 0.5 * ((choice.cx - this.lastMeasuredPos.x) / p);
        this.vy = 0.5 * this.vy + 0.5 * ((choice.cy - this.lastMeasuredPos.y) / p);
        measuredSpeed = distance(choice, this.lastMeasuredPos) / p;
      }
      this.x = choice.cx;
      this.y = choice.cy;
      this.conf = choice.conf;
      this.missingFrames = 0;
      this.lastMeasuredPos = { x: choice.cx, y: choice.cy };
      this.lastMeasuredTime = t;
      const slow = measuredSpeed !== null && measuredSpeed < this.config.moveThreshold;
      this.stoppedFrames = slow ? this.stoppedFrames + 1 : 0;
    } else {
      this.missingFrames += 1;
      this.stoppedFrames = 0;
    }

    const bound = measured ? this.areaBounds : this.predictionBounds;
    const lost = this.missingFrames * this.secondsPerFrame > this.config.bridgeWindowSec;
    if ((bound && outside({ x: this.x, y: this.y }, bound)) || lost) {
      this.goDead();
      return this.emptyAnswer();
    }
    if (this.stoppedFrames * this.secondsPerFrame >= this.config.stopWindowSec) {
      this.goPendingAtPosition();
      return this.emptyAnswer();
    }
    return this.ballAnswer(!measured);
  }

  /** Highest confidence among the detections not at a confirmed spot; the earlier one wins ties. */
  private bestDetection(detections: readonly TrackerDetection[]): TrackerDetection | null {
    let best: TrackerDetection | null = null;
    for (const detection of detections) {
      if (this.confirmedSpotAt(detection)) continue;
      if (best === null || detection.conf > best.conf) best = detection;
    }
    return best;
  }

  private newCandidate(p: Point): TrackCandidate {
    const t = this.frameTime;
    return { history: [{ x: p.x, y: p.y, t }], speed: 0, moving: false, movingCount: 0, startTime: t, lastTime: t };
  }

  private lastHistoryPoint(candidate: TrackCandidate): TimedPoint {
    const last = candidate.history[candidate.history.length - 1];
    if (!last) throw new Error("track candidate without history");
    return last;
  }

  private associate(candidate: TrackCandidate, detection: TrackerDetection): void {
    candidate.history.push({ x: detection.cx, y: detection.cy, t: this.frameTime });
    if (candidate.history.length > CANDIDATE_HISTORY) candidate.history.shift();
    candidate.lastTime = this.frameTime;
    const n = candidate.history.length;
    const previous = candidate.history[n - 2];
    const last = candidate.history[n - 1];
    if (previous && last) {
      const periods = Math.max((last.t - previous.t) * this.config.targetFps, MIN_PERIODS);
      candidate.speed = distance(last, previous) / periods;
    }
    candidate.moving = candidate.speed > this.config.moveThreshold;
    candidate.movingCount = candidate.moving ? candidate.movingCount + 1 : 0;
  }

  private candidateExpired(candidate: TrackCandidate): boolean {
    const t = this.frameTime;
    const maxSec = this.config.staticMaxSec;
    return (
      t - candidate.lastTime > maxSec ||
      (t - candidate.startTime > maxSec && candidate.speed <= this.config.moveThreshold) ||
      this.confirmedSpotAt(this.lastHistoryPoint(candidate)) !== null
    );
  }

  private promote(candidate: TrackCandidate, conf: number): void {
    const r = this.lastHistoryPoint(candidate);
    const o = candidate.history[candidate.history.length - 2] ?? r;
    const periods = Math.max((r.t - o.t) * this.config.targetFps, MIN_PERIODS);
    this.state = "ACTIVE";
    this.x = r.x;
    this.y = r.y;
    this.vx = (r.x - o.x) / periods;
    this.vy = (r.y - o.y) / periods;
    this.conf = conf;
    this.missingFrames = 0;
    this.stoppedFrames = 0;
    this.lastTime = this.frameTime;
    this.lastMeasuredTime = this.frameTime;
    this.lastMeasuredPos = { x: r.x, y: r.y };
    this.candidate = null;
  }

  private goPendingAtPosition(): void {
    this.state = "PENDING";
    this.candidate = this.newCandidate({ x: this.x, y: this.y });
    this.clearMotion();
  }

  private goDead(): void {
    this.state = "DEAD";
    this.candidate = null;
    this.clearMotion();
  }

  private clearMotion(): void {
    this.missingFrames = 0;
    this.stoppedFrames = 0;
    this.lastTime = null;
    this.lastMeasuredPos = null;
    this.lastMeasuredTime = null;
  }

  private pruneSpots(): void {
    const t = this.frameTime;
    const maxSec = this.config.staticMaxSec;
    this.staticSpots = this.staticSpots.filter((spot) => (spot.confirmedUntil !== null ? spot.confirmedUntil > t : t - spot.lastSeenTime <= maxSec));
  }

  private confirmedSpotAt(p: Located): StaticSpot | null {
    const tolerance = this.staticTolerance;
    return this.staticSpots.find((spot) => spot.confirmedUntil !== null && distance(spot, p) <= tolerance) ?? null;
  }

  private feedSpot(detection: TrackerDetection): void {
    const t = this.frameTime;
    const tolerance = this.staticTolerance;
    let spot = this.staticSpots.find((s) => distance(s, detection) <= tolerance);
    if (!spot) {
      if (this.staticSpots.length >= MAX_STATIC_SPOTS) this.staticSpots.shift();
      spot = { x: detection.cx, y: detection.cy, seen: 0, lastSeenTime: t, confirmedUntil: null };
      this.staticSpots.push(spot);
    }
    spot.seen += 1;
    spot.lastSeenTime = t;
    if (spot.confirmedUntil === null) {
      if (spot.seen >= SPOT_CONFIRM_SEEN) spot.confirmedUntil = t + this.config.staticMaxSec;
    } else {
      this.extendConfirmation(spot);
    }
  }

  private refreshSpot(spot: StaticSpot): void {
    spot.lastSeenTime = this.frameTime;
    this.extendConfirmation(spot);
  }

  private extendConfirmation(spot: StaticSpot): void {
    spot.confirmedUntil = Math.max(spot.confirmedUntil ?? -Infinity, this.frameTime + this.config.staticMaxSec);
  }

  private emptyAnswer(): TrackedFrame {
    return { frameIdx: this.frameIdx, timestamp: this.frameTime, hasBall: false, pos: null, conf: 0, predicted: false };
  }

  private ballAnswer(predicted: boolean): TrackedFrame {
    return {
      frameIdx: this.frameIdx,
      timestamp: this.frameTime,
      hasBall: true,
      pos: { x: this.x, y: this.y },
      conf: predicted ? 0 : this.conf,
      predicted,
    };
  }
}
