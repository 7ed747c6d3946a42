// Runs simulated frames through the tracker and the rally classification the way the analysis
// pipeline does: the play area is mapped into letterbox space and inflated, detections outside the
// inflated polygon are dropped, the tracker gets the area box for measured positions and the
// inflated box for predicted ones, and the classifier gets the area box's size.
import type { Detection, Point } from "@/bridge/types/analysis";
import type { VideoInterval } from "@/bridge/types/store";
import { getAreaBbox, pointInPolygon } from "@/analysis/area-geometry";
import { mapAreaToModel } from "@/analysis/area-mapping";
import { DEFAULT_PIPELINE_CONFIG, trackerConfig } from "@/analysis/pipeline-config";
import { computeRallyIntervals, rallyIntervalParams, selectRallyProfile, type RallyProfile } from "@/analysis/rally-intervals";
import { BallTracker, type BallTrackerConfig } from "@/analysis/tracker";
import type { Box, TrackPoint } from "@/analysis/types";

/** The tracker configuration the pipeline builds from its defaults. */
export const PIPELINE_TRACKER_CONFIG: BallTrackerConfig = trackerConfig(DEFAULT_PIPELINE_CONFIG);

export interface FeedArea {
  polygon: Point[];
  inflated: Point[];
  box: Box;
  inflatedBox: Box;
  marginPx: number;
}

/** Maps a play area from source-video pixels into letterbox space and inflates it, as the pipeline does. */
export function mapPlayArea(polygon: readonly Point[], width: number, height: number): FeedArea {
  const mapped = mapAreaToModel(polygon, width, height, DEFAULT_PIPELINE_CONFIG.roiMarginPx);
  return {
    polygon: mapped.polygon,
    inflated: mapped.inflated,
    box: mapped.bbox!,
    inflatedBox: getAreaBbox(mapped.inflated)!,
    marginPx: mapped.marginPx,
  };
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

export function analyseFrames(frames: readonly FeedFrame[], area: FeedArea): MatchAnalysis {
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
