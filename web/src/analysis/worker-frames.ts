// The in-window engine as a frame source: one or two workers decoding stretches of the video,
// a fresh decoder or the <video> seek source when a worker's decoder fails, and the seek source
// feeding a worker frame by frame.
import type { AnalysisRunner, VideoExtractor } from "./pipeline-deps";
import type { FrameHandler } from "./frame-handler";
import type { FrameSpan } from "./pipeline-config";
import type { RunOptions, VideoByteSource } from "./types";

export interface WorkerFramesContext {
  handler: FrameHandler;
  main: AnalysisRunner;
  source: VideoByteSource;
  totalFrames: number;
  log(line: string): void;
  flush(): void;
  aborted(): boolean;
  options(span: FrameSpan, preview: boolean, frameSource?: "auto" | "seek", decodeFromFileStart?: boolean): RunOptions;
  showPreview: boolean;
  /** Loads a second worker (kept as an extra runner) with the mode's preprocessing. */
  loadExtraRunner(): Promise<AnalysisRunner>;
  dropExtraRunner(runner: AnalysisRunner): void;
  /** A new extractor over the video, positioned at the span. */
  createExtractor(span: FrameSpan): VideoExtractor;
  now(): number;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

const SEEK_FRAMES_IN_FLIGHT = 2;

/** Analyses the stretches (one, or two halves) with the main worker, and a second one when it can. */
export async function runWorkerStretches(ctx: WorkerFramesContext, stretches: FrameSpan[], extractor: VideoExtractor, duration: number): Promise<void> {
  const { handler, main } = ctx;
  const [first, second] = stretches;
  const answer = await main.startRun(ctx.options(first, ctx.showPreview), ctx.source);
  if (answer.mode === "webcodecs") {
    const i = answer.info;
    ctx.log(
      `Frame source: sequential decode (WebCodecs) — ${i.codec} ${i.width}x${i.height}, ${i.sampleCount} samples, ` +
        `${i.durationSec.toFixed(2)}s, edit offset ${i.editOffsetSec.toFixed(3)}s, ${i.hardwareAcceleration}`,
    );
    extractor.dispose();
  } else {
    ctx.log(`Frame source: <video> seek fallback (${answer.reason})`);
  }
  ctx.flush();

  if (answer.mode === "seek") {
    handler.openCoverage("<video> seek");
    extractor.setStartOffset(handler.nextTime, handler.nextFrame);
    extractor.setEndTime(duration);
    await runSeekSource(ctx, extractor, main);
    return;
  }

  const parallel = second ? await startSecondWorker(ctx, first, second) : null;
  handler.openCoverage("webcodecs");
  await drainStretch(ctx, main, first);
  if (!second || ctx.aborted()) return;

  handler.nextFrame = second.startFrame;
  handler.nextTime = second.startTime;
  handler.openCoverage(parallel ? "webcodecs (worker 2)" : "webcodecs");
  if (parallel) {
    handler.extraProgress = () => 0;
    await drainStretch(ctx, parallel, second);
    return;
  }
  const restart = await main.startRun(ctx.options(second, ctx.showPreview), ctx.source);
  if (restart.mode !== "webcodecs") throw new Error(`second segment could not start: ${restart.reason}`);
  await drainStretch(ctx, main, second);
}

/** A second worker decoding the second half meanwhile; none when it cannot load or decode. */
async function startSecondWorker(ctx: WorkerFramesContext, first: FrameSpan, second: FrameSpan): Promise<AnalysisRunner | null> {
  let runner: AnalysisRunner | null = null;
  try {
    runner = await ctx.loadExtraRunner();
    const answer = await runner.startRun(ctx.options(second, false), ctx.source);
    if (answer.mode !== "webcodecs") throw new Error(answer.reason);
    const started = runner;
    ctx.handler.extraProgress = () => started.received();
    ctx.log(`Parallel inference: frames ${first.startFrame}-${second.startFrame - 1} and ` + `${second.startFrame}-${ctx.totalFrames - 1} on two workers`);
    return runner;
  } catch (error) {
    ctx.log(`Parallel inference unavailable, segments run in sequence: ${messageOf(error)}`);
    if (runner) ctx.dropExtraRunner(runner);
    ctx.handler.extraProgress = () => 0;
    return null;
  } finally {
    ctx.flush();
  }
}

/**
 * Handles a worker's results for a stretch. A failing decoder is replaced once per frame
 * position by a fresh one decoding from the file's start; failing again there (or refused), the
 * rest of the stretch comes from the <video> seek source.
 */
export async function drainStretch(ctx: WorkerFramesContext, worker: AnalysisRunner, span: FrameSpan): Promise<void> {
  const { handler, main } = ctx;
  let current = worker;
  let lastRestartFrame: number | null = null;
  for (;;) {
    try {
      for (;;) {
        if (ctx.aborted()) return;
        const result = await current.nextResult();
        if (!result || ctx.aborted()) return;
        handler.handle(result);
      }
    } catch (error) {
      if (ctx.aborted()) throw error;
      if (handler.nextTime >= span.end) return;
      const at: FrameSpan = { startTime: handler.nextTime, startFrame: handler.nextFrame, end: span.end };
      ctx.log(`[RECOVERY] decoder failed before frame ${at.startFrame} (${at.startTime.toFixed(2)}s): ${messageOf(error)}`);
      handler.extraProgress = () => 0;
      current = main;
      if (lastRestartFrame !== at.startFrame) {
        lastRestartFrame = at.startFrame;
        const answer = await main.startRun(ctx.options(at, ctx.showPreview, undefined, true), ctx.source);
        if (answer.mode === "webcodecs") {
          handler.openCoverage("webcodecs (restart from file start)");
          ctx.log(`[RECOVERY] resuming from frame ${at.startFrame} with a new decoder, decoding from the start of the file`);
          ctx.flush();
          continue;
        }
        ctx.log(`[RECOVERY] new decoder unavailable: ${answer.reason}`);
      }
      handler.openCoverage("<video> seek");
      ctx.log(`[RECOVERY] resuming from frame ${at.startFrame} with the <video> seek source`);
      ctx.flush();
      await main.startRun(ctx.options(at, ctx.showPreview, "seek"), ctx.source);
      const extractor = ctx.createExtractor(at);
      try {
        await runSeekSource(ctx, extractor, main);
      } finally {
        extractor.dispose();
      }
      return;
    }
  }
}

/** Pushes the extractor's frames to a worker in push mode, at most 2 unanswered, handling each answer. */
export async function runSeekSource(ctx: WorkerFramesContext, extractor: VideoExtractor, worker: AnalysisRunner): Promise<void> {
  const frames = extractor.extractFramesAsBitmap();
  let ended = false;
  let inFlight = 0;
  try {
    for (;;) {
      while (!ended && inFlight < SEEK_FRAMES_IN_FLIGHT && !ctx.aborted()) {
        const asked = ctx.now();
        const step = await frames.next();
        if (step.done) {
          ended = true;
          worker.endPush();
          break;
        }
        const { frameBitmap, frameIdx, timestamp } = step.value;
        if (ctx.aborted()) {
          frameBitmap.close();
          break;
        }
        worker.pushFrame(frameBitmap, frameIdx, timestamp, ctx.now() - asked);
        inFlight += 1;
      }
      if (ctx.aborted() || (ended && inFlight === 0)) return;
      const result = await worker.nextResult();
      if (!result) return;
      inFlight -= 1;
      ctx.handler.handle(result);
    }
  } finally {
    if (!ended) await frames.return(undefined);
  }
}
