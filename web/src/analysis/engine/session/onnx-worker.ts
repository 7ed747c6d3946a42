// The analysis worker's entry: the in-window engine in a module worker, its one model session,
// its decode source and the message handling wired to the worker's own scope.
import type { AnalysisWorkerRequest, AnalysisWorkerResponse } from "../protocol/worker-messages";
import { AnalysisWorker, type WorkerFrame } from "./analysis-worker";
import { openDecodeSource } from "../decode/decode-source";
import { FrameAnalyser, type PassOps } from "../infer/frame-analysis";
import { type GpuFrameSource, ModelSession, type PreparedInput } from "./model-session";
import { PreviewMaker } from "../infer/preview";
import { runPass } from "../infer/run-pass";

type Frame = WorkerFrame & GpuFrameSource;
type SessionInput = Parameters<ModelSession["runSession"]>[0];

interface WorkerScope {
  postMessage(message: AnalysisWorkerResponse): void;
  onmessage: ((event: MessageEvent<AnalysisWorkerRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
const now = () => performance.now();

let session: ModelSession | null = null;

function loadedSession(): ModelSession {
  if (!session) throw new Error("Model not loaded");
  return session;
}

const ops: PassOps<Frame, PreparedInput> = {
  upload: (frame) => loadedSession().upload(frame),
  preparePass: (frame, plan) => loadedSession().preparePass(frame, plan),
  prepareHeld: (frame, plan, held) => {
    loadedSession().preparePass(frame, plan, held);
  },
  loadPrepared: (held) => loadedSession().loadPrepared(held),
  runPass: (plan, fg, input) => runPass(loadedSession(), plan, fg, input as SessionInput, now),
  acquirePrepared: () => loadedSession().acquirePrepared(),
  releasePrepared: (held) => loadedSession().releasePrepared(held),
};

const worker = new AnalysisWorker<Frame, PreparedInput>({
  post: (message) => scope.postMessage(message),
  now,
  async loadModel(modelPath, preprocess) {
    const outcome = await ModelSession.load(modelPath, preprocess);
    if (!outcome.ok) return outcome;
    session = outcome.session;
    return { ok: true, logs: outcome.logs };
  },
  openSource: (source) => openDecodeSource<VideoFrame>(source),
  analyser: new FrameAnalyser(ops, new PreviewMaker(), now),
  benchmarkSession: () => {
    const s = session;
    if (!s) return null;
    return { mode: s.mode, setInput: (data) => s.loadValues(data), run: (input) => s.runSession(input as SessionInput) };
  },
});

scope.onmessage = (event) => worker.handle(event.data);
