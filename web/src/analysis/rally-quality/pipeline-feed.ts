// Runs simulated frames through the tracker and the rally classification the way the analysis
// pipeline does: the play area is mapped into letterbox space and inflated, detections outside the
// inflated polygon are dropped, the tracker gets the area box for measured positions and the
// inflated box for predicted ones, and the classifier gets the area box's size.
import type { Detection, Point } from "@/bridge/types/analysis";
import type { VideoInterval } from "@/bridge/types/store";
import { getAreaBbox, inflatePolygon, pointInPolygon } from "../area-geometry";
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

/** Maps a play area from source-video pixels into letterbox space and inflates it. */
export function mapPlayArea(polygon: readonly Point[], width: number, height: number): MappedArea {
  const scale = Math.min(LETTERBOX / width, LETTERBOX / height);
  const offsetX = (LETTERBOX - width * scale) / 2;
  const offsetY = (LETTERBOX - height * scale) / 2;
  const scaled = polygon.map((p) => ({ x: Math.round(p.x * scale + offsetX), y: Math.round(p.y * scale + offsetY) }));
  const box = getAreaBbox(scaled)!;
  const shortSide = Math.min(box.x2 - box.x1, box.y2 - box.y1);
  const marginPx = Math.max(ROI_MARGIN_PX, Math.min(60, Math.max(15, Math.round(0.2 * shortSide))));
  const inflated = inflatePolygon(scaled, marginPx);
  return { polygon: scaled, inflated, box, inflatedBox: getAreaBbox(inflated)!, marginPx };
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
    const accepted = frame.detections.filter((d) => pointInPolygon({ x: d.cx, y: d.cy }, area.inflated));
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
