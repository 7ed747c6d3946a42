// Turns a whole video's ball track into the intervals in which a rally is played.
// Distances are divided by the play area's size per axis: speeds in area sizes per second,
// extents in area sizes.
import type { VideoInterval } from "@/bridge/types/store";
import type { TrackPoint } from "./types";

export interface RallyProfile {
  /** Seconds added before a rally's first real detection. */
  startMarginSec: number;
  /** Seconds added after a rally's last real detection. */
  endMarginSec: number;
  /** Median speed at or above which a run is play. */
  rallySpeed: number;
  /** Extent at or above which a run is play. */
  rallyExtent: number;
  /** Above 0: HANDLING runs that are no break are retained and joined into rallies. */
  keepShortHandling: number;
  /** Runs with fewer real points are play without further test. */
  classifyMinReal: number;
  /** Rallies with fewer real points are dropped. */
  minRealDetections: number;
  /** Largest gap between retained runs that are joined into one rally. */
  joinLimitSec: number;
  /** A HANDLING run lasting at least this long is a break. */
  handlingSplitSec: number;
  /** Extent below which a slow run is stationary. */
  stationaryExtent: number;
  /** Speed below which a small run is stationary. */
  stationarySpeed: number;
  /** Largest gap at which neighbouring intervals merge at the end. */
  finalMergeSec: number;
  /** Shortest interval kept. */
  minDurationSec: number;
}

export interface RallyIntervalParams {
  /** Width of the play area's bounding box in letterbox pixels (640 without an area). */
  areaWidth: number;
  /** Height of the play area's bounding box in letterbox pixels (640 without an area). */
  areaHeight: number;
  /** Real fraction of the ball points at or above which the dense profile is used. */
  denseMinRealFraction: number;
  dense: RallyProfile;
  sparse: RallyProfile;
}

export type BallSegmentKind = "RALLY" | "STATIONARY" | "HANDLING";

export interface BallSegment {
  firstReal: number;
  lastReal: number;
  nReal: number;
  extent: number;
  speed: number;
  kind: BallSegmentKind;
}

export interface RallyGroup {
  firstReal: number;
  lastReal: number;
  nReal: number;
  /** A break lies between this group and the previous one, or it is the first group. */
  splitBefore: boolean;
}

const SHARED_PROFILE_VALUES = {
  joinLimitSec: 2.5,
  handlingSplitSec: 0.5,
  stationaryExtent: 0.05,
  stationarySpeed: 0.1,
  finalMergeSec: 0.3,
  minDurationSec: 0.5,
} as const;

/** For tracks in which most ball points are real detections. */
export const DENSE_RALLY_PROFILE: RallyProfile = {
  startMarginSec: 1.6,
  endMarginSec: 1.6,
  rallySpeed: 0.45,
  rallyExtent: 0.3,
  keepShortHandling: 1,
  classifyMinReal: 4,
  minRealDetections: 3,
  ...SHARED_PROFILE_VALUES,
};

/** For tracks bridged mostly by prediction. */
export const SPARSE_RALLY_PROFILE: RallyProfile = {
  startMarginSec: 1,
  endMarginSec: 2,
  rallySpeed: 0.3,
  rallyExtent: 0.1,
  keepShortHandling: 0,
  classifyMinReal: 20,
  minRealDetections: 1,
  ...SHARED_PROFILE_VALUES,
};

export const DENSE_MIN_REAL_FRACTION = 0.38;

/** The parameters for a play area of the given letterbox size. */
export function rallyIntervalParams(areaWidth: number, areaHeight: number): RallyIntervalParams {
  return {
    areaWidth,
    areaHeight,
    denseMinRealFraction: DENSE_MIN_REAL_FRACTION,
    dense: DENSE_RALLY_PROFILE,
    sparse: SPARSE_RALLY_PROFILE,
  };
}

/** A point the tracker measured (not predicted). */
export function isRealFrame(point: TrackPoint): boolean {
  return point.hasBall && (point.conf ?? 0) > 0 && point.pos != null;
}

export function selectRallyProfile(track: readonly TrackPoint[], params: RallyIntervalParams): RallyProfile {
  let withBall = 0;
  let real = 0;
  for (const point of track) {
    if (point.hasBall) withBall += 1;
    if (isRealFrame(point)) real += 1;
  }
  const fraction = withBall > 0 ? real / withBall : 0;
  return fraction >= params.denseMinRealFraction ? params.dense : params.sparse;
}

const sizeOrOne = (size: number) => (size > 0 ? size : 1);

/** The element at floor(n / 2) of the values sorted numerically; 0 for none. */
function upperMedian(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

function classifyRun(run: readonly TrackPoint[], profile: RallyProfile, width: number, height: number): BallSegment | null {
  const reals = run.filter(isRealFrame);
  const first = reals[0];
  const last = reals[reals.length - 1];
  if (!first?.pos || !last) return null;

  const step = (a: TrackPoint, b: TrackPoint) => (a.pos && b.pos ? Math.hypot((b.pos.x - a.pos.x) / width, (b.pos.y - a.pos.y) / height) : 0);

  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  const samples: number[] = [];
  reals.forEach((point, i) => {
    if (!point.pos) return;
    minX = Math.min(minX, point.pos.x);
    maxX = Math.max(maxX, point.pos.x);
    minY = Math.min(minY, point.pos.y);
    maxY = Math.max(maxY, point.pos.y);
    const previous = reals[i - 1];
    if (!previous) return;
    const dt = point.timestamp - previous.timestamp;
    if (dt > 0 && dt <= 0.5) samples.push(step(previous, point) / dt);
  });
  if (samples.length === 0) {
    const next = run[run.indexOf(first) + 1];
    if (next?.pos && next.timestamp > first.timestamp) {
      samples.push(step(first, next) / (next.timestamp - first.timestamp));
    }
  }

  const speed = upperMedian(samples);
  const extent = Math.max((maxX - minX) / width, (maxY - minY) / height);
  let kind: BallSegmentKind;
  if (reals.length < profile.classifyMinReal || speed >= profile.rallySpeed || extent >= profile.rallyExtent) {
    kind = "RALLY";
  } else if (extent < profile.stationaryExtent && speed < profile.stationarySpeed) {
    kind = "STATIONARY";
  } else {
    kind = "HANDLING";
  }
  return { firstReal: first.timestamp, lastReal: last.timestamp, nReal: reals.length, extent, speed, kind };
}

/** Classifies each maximal run of ball points that holds a real point. */
export function segmentBallRuns(track: readonly TrackPoint[], profile: RallyProfile, areaWidth: number, areaHeight: number): BallSegment[] {
  const width = sizeOrOne(areaWidth);
  const height = sizeOrOne(areaHeight);
  const segments: BallSegment[] = [];
  let run: TrackPoint[] = [];
  const closeRun = () => {
    const segment = classifyRun(run, profile, width, height);
    if (segment) segments.push(segment);
    run = [];
  };
  for (const point of track) {
    if (point.hasBall) run.push(point);
    else if (run.length > 0) closeRun();
  }
  if (run.length > 0) closeRun();
  return segments;
}

export function isBreakSegment(segment: BallSegment, profile: RallyProfile): boolean {
  return segment.kind === "STATIONARY" || (segment.kind === "HANDLING" && segment.lastReal - segment.firstReal >= profile.handlingSplitSec);
}

export function groupSegments(segments: readonly BallSegment[], profile: RallyProfile): RallyGroup[] {
  const groups: RallyGroup[] = [];
  let breakSeen = false;
  let current: RallyGroup | null = null;
  for (const segment of segments) {
    const isBreak = isBreakSegment(segment, profile);
    const retained = segment.kind === "RALLY" || (profile.keepShortHandling > 0 && !isBreak);
    if (!retained) {
      if (isBreak) breakSeen = true;
      continue;
    }
    if (current && !breakSeen && segment.firstReal - current.lastReal <= profile.joinLimitSec) {
      current.lastReal = segment.lastReal;
      current.nReal += segment.nReal;
    } else {
      current = {
        firstReal: segment.firstReal,
        lastReal: segment.lastReal,
        nReal: segment.nReal,
        splitBefore: breakSeen || groups.length === 0,
      };
      groups.push(current);
    }
    breakSeen = false;
  }
  return groups;
}

export function computeRallyIntervals(track: readonly TrackPoint[], params: RallyIntervalParams): VideoInterval[] {
  if (track.length === 0) return [];
  const profile = selectRallyProfile(track, params);
  const segments = segmentBallRuns(track, profile, params.areaWidth, params.areaHeight);
  const groups = groupSegments(segments, profile).filter((g) => g.nReal >= profile.minRealDetections);

  const padded = groups.map((group) => ({
    group,
    start: Math.max(0, group.firstReal - profile.startMarginSec),
    end: group.lastReal + profile.endMarginSec,
  }));
  // Overlapping margins are cut at the midpoint, never into a rally's own real detections.
  padded.forEach((current, i) => {
    const previous = padded[i - 1];
    if (!previous || previous.end <= current.start) return;
    const mid = (previous.group.lastReal + current.group.firstReal) / 2;
    previous.end = Math.max(previous.group.lastReal, Math.min(previous.end, mid));
    current.start = Math.min(current.group.firstReal, Math.max(current.start, mid));
  });

  const merged: VideoInterval[] = [];
  for (const { group, start, end } of padded) {
    const last = merged[merged.length - 1];
    if (last && !group.splitBefore && start - last.end <= profile.finalMergeSec) {
      last.end = Math.max(last.end, end);
    } else {
      merged.push({ start, end });
    }
  }
  return merged.filter((interval) => interval.end - interval.start >= profile.minDurationSec);
}
