// The worker's record of its current run and what the run counts.
import type { RunOptions } from "@/analysis/types";
import type { SourceInfo } from "../protocol/worker-messages";
import type { GridFrame } from "../decode/sampling-grid";
import type { ResultBatcher } from "./result-batcher";

/** What a run counts for its summary. */
export interface RunCounters {
  /** Frames analysed, backfilled ones included. */
  frames: number;
  /** Passes run for those frames. */
  inferences: number;
  skipped: number;
  backfilled: number;
  auditFrames: number;
  auditHits: number;
  /** Formatted grid times of audit hits. */
  auditHitTimes: string[];
  /** The passes line was posted. */
  cropLogged: boolean;
}

export function newCounters(): RunCounters {
  return {
    frames: 0,
    inferences: 0,
    skipped: 0,
    backfilled: 0,
    auditFrames: 0,
    auditHits: 0,
    auditHitTimes: [],
    cropLogged: false,
  };
}

/** A run's own frame source: the decoded video, one frame per grid time. */
export interface FrameSource<F> {
  readonly info: SourceInfo;
  frames(startTime: number, startFrame: number, targetFps: number, endTime: number, decodeFromFileStart?: boolean): AsyncIterable<GridFrame<F>>;
  /** No further frames are produced. */
  stop(): void;
  /** After the frames: where the file's data ended, when that was before the track's declared length. */
  readonly endLine?: string | null;
}

export interface RunState<F> {
  runId: number;
  opts: RunOptions;
  stopped: boolean;
  /** The open decode source; none before it opens and in push mode. */
  source: FrameSource<F> | null;
  /** Emitted results not yet posted, and when the previous batch went out. */
  results: ResultBatcher;
  counters: RunCounters;
}
