// A pipeline over the fakes, with everything it reports collected.
import type { Point } from "@/bridge/types/analysis";
import type { EngineChoice, GivenPipelineDeps, PipelineDeps } from "@/analysis/pipeline-deps";
import { VideoAnalysisPipeline } from "@/analysis/pipeline";
import type { ProgressStage } from "@/analysis/pipeline-reports";
import { FakeExtractor, FakeRunner, rallyScript, steppingClock, type DetectionScript } from "./pipeline-fakes";

export const VIDEO_URL = "http://velvideo.localhost/%2Fvideos%2Fpartita.mp4";
export const MODEL = "/model/velmora-rally.onnx";
export const RALLIES: [number, number][] = [
  [2, 6],
  [10, 14],
];

export interface FrameResultSeen {
  frameIdx: number;
  timestamp: number;
  hasBall: boolean;
  conf?: number;
  pos?: Point;
}

export interface HarnessOptions {
  mode?: string | null;
  choice?: EngineChoice;
  video?: string | Blob;
  duration?: number;
  totalFrames?: number;
  width?: number;
  height?: number;
  script?: DetectionScript;
  /** Prepares each worker client as it is made (0: the main one). */
  runner?: (runner: FakeRunner, index: number) => void;
  /** Prepares each extractor as it is made (0: the pipeline's own). */
  extractor?: (extractor: FakeExtractor, index: number) => void;
  deps?: Partial<PipelineDeps>;
}

export function pipelineHarness(o: HarnessOptions = {}) {
  const script = o.script ?? rallyScript(RALLIES);
  const runners: FakeRunner[] = [];
  const extractors: FakeExtractor[] = [];
  const lines: string[] = [];
  const logCalls: { at: number; lines: string[] }[] = [];
  const progress: [number, ProgressStage][] = [];
  const results: FrameResultSeen[] = [];
  const previews: string[] = [];
  const now = steppingClock();
  let clock = 0;
  const engineTest = { stopped: 0 };
  const stopTestForAnalysis = async () => {
    engineTest.stopped += 1;
  };
  const deps: GivenPipelineDeps = {
    engine: { stopTestForAnalysis, engineFor: () => o.choice ?? { engine: "native", reason: "no engine test yet" } },
    createRunner: () => {
      const r = new FakeRunner(script);
      o.runner?.(r, runners.length);
      runners.push(r);
      return r;
    },
    createExtractor: () => {
      const e = new FakeExtractor({ duration: o.duration ?? 20, width: o.width ?? 1280, height: o.height ?? 720, totalFrames: o.totalFrames });
      o.extractor?.(e, extractors.length);
      extractors.push(e);
      return e;
    },
    storage: () => ({ getItem: () => o.mode ?? null }),
    now: () => (clock = now()),
    wallClock: (() => {
      let t = Date.UTC(2026, 11, 27, 9, 30, 0);
      return () => new Date((t += 1500));
    })(),
    createObjectURL: () => `blob:preview/${previews.length + 1}`,
    pageUrl: () => "velmora://localhost/index.html",
    ...o.deps,
  };
  const pipeline = new VideoAnalysisPipeline(o.video ?? VIDEO_URL, MODEL, {}, deps);
  pipeline.setCallbacks(
    (percent, stage) => progress.push([percent, stage]),
    (batch) => {
      logCalls.push({ at: clock, lines: batch });
      lines.push(...batch);
    },
    (url) => previews.push(url),
  );
  pipeline.setFrameResultCallback((frameIdx, timestamp, hasBall, conf, pos) =>
    results.push({ frameIdx, timestamp, hasBall, ...(conf !== undefined ? { conf } : {}), ...(pos ? { pos } : {}) }),
  );
  return { pipeline, runners, extractors, lines, logCalls, progress, results, previews, engineTest };
}

/** The lines that start with a prefix. */
export function linesWith(lines: readonly string[], prefix: string): string[] {
  return lines.filter((l) => l.startsWith(prefix));
}
