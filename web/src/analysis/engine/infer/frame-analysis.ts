// One sampled frame through the model: its passes planned, preprocessed, run and decoded, the
// detections merged, a preview made. A frame may also be held (preprocessed now, run later) while
// idle sampling decides whether it is needed.
import type { Detection } from "@/bridge/types/analysis";
import type { FrameOutput, RunOptions, WorkerStageTimings } from "@/analysis/types";
import { mergeDetections } from "../model/detection-mapping";
import { type FrameGeometry, frameGeometry } from "../model/geometry";
import { type PassPlan, planPasses } from "../model/pass-planning";
import { type PreviewFrame, PreviewMaker, wantsPreview } from "./preview";
import { frameLog, passesLine } from "./frame-log";
import type { PassResult } from "./run-pass";
import type { RunCounters } from "./run-state";

/** What frame analysis uses of the worker's session; `P` is a held, preprocessed pass. */
export interface PassOps<F, P> {
  /** In a GPU mode, makes the frame the texture that both passes sample; nothing otherwise. */
  upload(frame: F): void | Promise<void>;
  /** Preprocesses a pass into the session input; answers what `runPass` takes. */
  preparePass(frame: F, plan: PassPlan): unknown | Promise<unknown>;
  /** Preprocesses a pass into a held input instead. */
  prepareHeld(frame: F, plan: PassPlan, held: P): void | Promise<void>;
  /** Makes a held input the session input; answers what `runPass` takes. */
  loadPrepared(held: P): unknown | Promise<unknown>;
  runPass(plan: PassPlan, fg: FrameGeometry, input: unknown): Promise<PassResult>;
  acquirePrepared(): P;
  releasePrepared(held: P): void;
}

/** A frame held without inference while idle: only its preprocessed inputs are kept. */
export interface HeldFrame<P> {
  frameIdx: number;
  timestamp: number;
  frameWait: number;
  fg: FrameGeometry;
  plans: PassPlan[];
  /** One per plan. */
  inputs: P[];
  previewBlob?: Blob;
}

/** What one run lends to the analysis of its frames. */
export interface RunScope {
  opts: RunOptions;
  counters: RunCounters;
  log(lines: string[]): void;
}

type PassTimings = Partial<Omit<WorkerStageTimings, "frameWait" | "preview">>;

function recordPass(timings: PassTimings, pass: PassPlan["pass"], pre: number, result: PassResult): void {
  if (pass === "full") Object.assign(timings, { preFull: pre, runFull: result.run, decFull: result.dec });
  else Object.assign(timings, { preCrop: pre, runCrop: result.run, decCrop: result.dec });
}

export class FrameAnalyser<F extends PreviewFrame, P> {
  constructor(
    private readonly ops: PassOps<F, P>,
    private readonly previews: PreviewMaker,
    private readonly now: () => number,
  ) {}

  private plan(run: RunScope, frame: F): { fg: FrameGeometry; plans: PassPlan[] } {
    const fg = frameGeometry(frame);
    const plans = planPasses(fg, run.opts);
    if (!run.counters.cropLogged) {
      run.counters.cropLogged = true;
      run.log([passesLine(plans, fg)]);
    }
    return { fg, plans };
  }

  private async runPlans(
    plans: readonly PassPlan[],
    fg: FrameGeometry,
    prepare: (plan: PassPlan, i: number) => unknown | Promise<unknown>,
  ): Promise<{ detections: Detection[]; timings: PassTimings }> {
    const timings: PassTimings = {};
    const lists: Detection[][] = [];
    for (const [i, plan] of plans.entries()) {
      const t0 = this.now();
      const input = await prepare(plan, i);
      const pre = this.now() - t0;
      const result = await this.ops.runPass(plan, fg, input);
      recordPass(timings, plan.pass, pre, result);
      lists.push(result.detections);
    }
    return { detections: mergeDetections(lists), timings };
  }

  /** Analyses a frame (decoded or pushed) and counts it. */
  async processFrame(run: RunScope, frame: F, frameIdx: number, timestamp: number, frameWait: number): Promise<FrameOutput> {
    const { fg, plans } = this.plan(run, frame);
    await this.ops.upload(frame);
    const { detections, timings } = await this.runPlans(plans, fg, (plan) => this.ops.preparePass(frame, plan));
    run.counters.frames += 1;
    run.counters.inferences += plans.length;
    const out: FrameOutput = { frameIdx, timestamp, detections, timings: { frameWait, ...timings }, log: "" };
    if (wantsPreview(run.opts, frameIdx)) {
      const t0 = this.now();
      out.previewBlob = await this.previews.generatePreview(frame, detections, run.opts.areaPolygon);
      out.timings.preview = this.now() - t0;
    }
    out.log = frameLog(frameIdx, timestamp, detections, out.timings);
    return out;
  }

  /** Preprocesses a frame's passes into pooled inputs (and makes its preview, without boxes) for later. */
  async holdFrame(run: RunScope, frame: F, frameIdx: number, timestamp: number, frameWait: number): Promise<HeldFrame<P>> {
    const { fg, plans } = this.plan(run, frame);
    await this.ops.upload(frame);
    const held: HeldFrame<P> = { frameIdx, timestamp, frameWait, fg, plans, inputs: [] };
    try {
      for (const plan of plans) {
        const input = this.ops.acquirePrepared();
        held.inputs.push(input);
        await this.ops.prepareHeld(frame, plan, input);
      }
      if (wantsPreview(run.opts, frameIdx)) {
        held.previewBlob = await this.previews.generatePreview(frame, [], run.opts.areaPolygon);
      }
    } catch (e) {
      this.releaseHeld(held);
      throw e;
    }
    return held;
  }

  /** Runs the model on a held frame's inputs; its frame wait is carried over. */
  async inferHeld(held: HeldFrame<P>): Promise<{ detections: Detection[]; timings: WorkerStageTimings }> {
    const { detections, timings } = await this.runPlans(held.plans, held.fg, (_, i) => this.ops.loadPrepared(held.inputs[i]));
    return { detections, timings: { frameWait: held.frameWait, ...timings } };
  }

  /** Gives a held frame's inputs back to the pool. */
  releaseHeld(held: HeldFrame<P>): void {
    for (const input of held.inputs.splice(0)) this.ops.releasePrepared(input);
  }
}
