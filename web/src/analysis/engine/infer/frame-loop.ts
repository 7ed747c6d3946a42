// The loop over a run's decoded grid frames, with idle sampling: after a window without a hit the
// run analyses only one frame in `stride`, holding the others preprocessed; a hit brings the held
// frames back (backfill), no hit turns them into skips. Every grid frame yields exactly one
// output, in frame order.
import type { Detection } from "@/bridge/types/analysis";
import type { FrameOutput, RunOptions, WorkerStageTimings } from "@/analysis/types";
import type { GridFrame } from "../decode/sampling-grid";
import { IdleHitDetector, acceptedDetections } from "./idle";
import { BACKFILL_TAG, fmtTimestamp, frameLog, skipLog } from "./frame-log";
import type { RunCounters } from "./run-state";

/** The fields of a held frame that the loop reads. */
export interface HeldInfo {
  frameIdx: number;
  timestamp: number;
  frameWait: number;
  plans: readonly unknown[];
  previewBlob?: Blob;
}

export interface FrameLoopSteps<F, H extends HeldInfo> {
  /** Analyses a frame (counting it). */
  process(item: GridFrame<F>, frameWait: number): Promise<FrameOutput>;
  hold(item: GridFrame<F>, frameWait: number): Promise<H>;
  inferHeld(held: H): Promise<{ detections: Detection[]; timings: WorkerStageTimings }>;
  /** Gives a held frame's inputs back to the pool. */
  release(held: H): void;
  close(frame: F): void;
  emit(out: FrameOutput): void;
  stopped(): boolean;
  now(): number;
}

/** Frames without a hit after which the run goes idle. */
export function idleWindowFrames(opts: Pick<RunOptions, "idleWindowSec" | "targetFps">): number {
  return Math.max(1, Math.round(opts.idleWindowSec * opts.targetFps));
}

/** While idle, one frame in this many is analysed. */
export function idleStrideFrames(opts: Pick<RunOptions, "idleStride">): number {
  return Math.max(1, Math.round(opts.idleStride));
}

/** Runs the loop to the end of `frames` or until the run stops; answers the detector, for its count. */
export async function runFrameLoop<F, H extends HeldInfo>(
  frames: AsyncIterable<GridFrame<F>>,
  opts: RunOptions,
  counters: RunCounters,
  steps: FrameLoopSteps<F, H>,
): Promise<IdleHitDetector> {
  const window = idleWindowFrames(opts);
  const stride = idleStrideFrames(opts);
  const detector = new IdleHitDetector(opts);
  const held: H[] = [];
  let idle = false;
  let anchor = 0;
  let lastHit = opts.startFrame - 1;

  const skipHeld = async () => {
    while (held.length > 0) {
      const h = held[0];
      if (opts.idleAudit && !steps.stopped()) {
        const { detections } = await steps.inferHeld(h);
        counters.auditFrames += 1;
        if (acceptedDetections(detections, opts.areaPolygon).length > 0) {
          counters.auditHits += 1;
          counters.auditHitTimes.push(fmtTimestamp(h.timestamp));
        }
      }
      held.shift();
      steps.release(h);
      counters.skipped += 1;
      steps.emit({
        frameIdx: h.frameIdx,
        timestamp: h.timestamp,
        detections: [],
        timings: { frameWait: h.frameWait },
        log: skipLog(h.frameIdx, h.timestamp),
        ...(h.previewBlob ? { previewBlob: h.previewBlob } : {}),
      });
    }
  };

  const backfill = async () => {
    while (held.length > 0) {
      const h = held[0];
      const { detections, timings } = await steps.inferHeld(h);
      held.shift();
      steps.release(h);
      detector.observe(detections, h.timestamp);
      counters.frames += 1;
      counters.inferences += h.plans.length;
      counters.backfilled += 1;
      steps.emit({
        frameIdx: h.frameIdx,
        timestamp: h.timestamp,
        detections,
        timings,
        log: frameLog(h.frameIdx, h.timestamp, detections, timings, BACKFILL_TAG),
        ...(h.previewBlob ? { previewBlob: h.previewBlob } : {}),
      });
    }
  };

  try {
    let waitFrom = steps.now();
    for await (const item of frames) {
      const frameWait = steps.now() - waitFrom;
      try {
        if (steps.stopped()) break;
        const i = item.frameIdx;
        if (idle && (i - anchor) % stride !== 0) {
          held.push(await steps.hold(item, frameWait));
        } else {
          const out = await steps.process(item, frameWait);
          const hit = detector.observe(out.detections, item.timestamp);
          if (idle && hit) {
            await backfill();
            idle = false;
          } else if (idle) {
            await skipHeld();
          }
          steps.emit(out);
          if (hit) lastHit = i;
          if (opts.idleSampling && !idle && i - lastHit >= window) {
            idle = true;
            anchor = i;
          }
        }
      } finally {
        steps.close(item.frame);
      }
      if (steps.stopped()) break;
      waitFrom = steps.now();
    }
    if (!steps.stopped()) await skipHeld();
  } finally {
    for (const h of held.splice(0)) steps.release(h);
  }
  return detector;
}
