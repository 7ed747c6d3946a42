// Runs simulated frames through the tracker and the rally classification the way the analysis
// pipeline does: the play area is mapped into letterbox space and inflated, detections outside the
// inflated polygon are dropped, the tracker gets the area box for measured positions and the
// inflated box for predicted ones, and the classifier gets the area box's size.
import type { Detection, Point } from "@/bridge/types/analysis";
import type { VideoInterval } from "@/bridge/types/store";
import { computeRallyIntervals, rallyIntervalParams, selectRallyProfile, type RallyProfile } from "../rally-intervals";
import { BallTracker, type BallTrackerConfig } from "../tracker";
import type { Box, TrackPoint } from "../types";

const LETTERBOX = 640;
const ROI_MARGIN_PX = 10;

/** The tracker configuration the pipeline builds from its defaults. */
export const PIPELINE_TRACKER_CONFIG: BallTrackerConfig = {
  targetFps: 15,
  moveThreshold: 3,
  bridgeWindowSec: 1.5,
  stopWindowSec: 0.5,
  staticMaxSec: 1.5,
  maxBallSpeed: 600,
};

export interface MappedArea {
  polygon: Point[];
  inflated: Point[];
  box: Box;
  inflatedBox: Box;
  marginPx: number;
}

function boxOf(polygon: readonly Point[]): Box {
  const xs = polygon.map((p) => p.x);
  const ys = polygon.map((p) => p.y);
  return { x1: Math.min(...xs), y1: Math.min(...ys), x2: Math.max(...xs), y2: Math.max(...ys) };
}

/** Moves each vertex away from the vertices' mean by `margin` along the line through both. */
function inflate(polygon: readonly Point[], margin: number): Point[] {
  const cx = polygon.reduce((s, p) => s + p.x, 0) / polygon.length;
  const cy = polygon.reduce((s, p) => s + p.y, 0) / polygon.length;
  return polygon.map((p) => {
    const d = Math.hypot(p.x - cx, p.y - cy);
    if (d <= 1e-6) return { ...p };
    return {
      x: Math.round(p.x + ((p.x - cx) / d) * margin),
      y: Math.round(p.y + ((p.y - cy) / d) * margin),
    };
  });
}

/** Even-odd ray casting; horizontal edges never count. */
export function insidePolygon(point: Point, polygon: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const a = polygon[i];
    const b = polygon[j];
    if (!a || !b) continue;
    if (a.y > point.y !== b.y > point.y && point.x < a.x + ((b.x - a.x) * (point.y - a.y)) / (b.y - a.y)) {
      inside = !inside;
    }
  }
  return inside;
}

/** Maps a play area from source-video pixels into letterbox space and inflates it. */
export function mapPlayArea(polygon: readonly Point[], width: number, height: number): MappedArea {
  const scale = Math.min(LETTERBOX / width, LETTERBOX / height);
  const offsetX = (LETTERBOX - width * scale) / 2;
  const offsetY = (LETTERBOX - height * scale) / 2;
  const scaled = polygon.map((p) => ({ x: Math.round(p.x * scale + offsetX), y: Math.round(p.y * scale + offsetY) }));
  const box = boxOf(scaled);
  const shortSide = Math.min(box.x2 - box.x1, box.y2 - box.y1);
  const marginPx = Math.max(ROI_MARGIN_PX, Math.min(60, Math.max(15, Math.round(0.2 * shortSide))));
  const inflated = inflate(scaled, marginPx);
  return { polygon: scaled, inflated, box, inflatedBox: boxOf(inflated), marginPx };
}

export interface FeedFrame {
  frameIdx: number;
  timestamp: number;
  detections: Detection[];
}

export interface MatchAnalysis {
  track: TrackPoint[];
  intervals: VideoInterval[];
  profile: "dense" | "sparse";
  margins: Pick<RallyProfile, "startMarginSec" | "endMarginSec">;
}

export function analyseFrames(frames: readonly FeedFrame[], area: MappedArea): MatchAnalysis {
  const tracker = new BallTracker(PIPELINE_TRACKER_CONFIG);
  tracker.areaBounds = area.box;
  tracker.predictionBounds = area.inflatedBox;
  const track: TrackPoint[] = frames.map((frame) => {
    const accepted = frame.detections.filter((d) => insidePolygon({ x: d.cx, y: d.cy }, area.inflated));
    const answer = tracker.update(accepted, frame.frameIdx, frame.timestamp);
    return answer.hasBall && answer.pos
      ? { timestamp: frame.timestamp, hasBall: true, conf: answer.conf, pos: answer.pos }
      : { timestamp: frame.timestamp, hasBall: false };
  });
  const params = rallyIntervalParams(area.box.x2 - area.box.x1, area.box.y2 - area.box.y1);
  const profile = selectRallyProfile(track, params);
  return {
    track,
    intervals: computeRallyIntervals(track, params),
    profile: profile === params.dense ? "dense" : "sparse",
    margins: profile,
  };
}
