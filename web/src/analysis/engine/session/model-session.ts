// The worker's one inference session of the detection model, and how frames reach it: a compute
// shader writing into a GPU-resident input ("gpu-input"), or a 2-D canvas normalised on the CPU
// ("cpu"). Outputs always come back to the CPU.
import * as ort from "onnxruntime-web/webgpu";
import type { PreprocessMode } from "@/analysis/types";
import { CanvasPreprocessor } from "../model/canvas-preprocessor";
import { type GpuFrameSource, GpuPreprocessor } from "../model/gpu-preprocessor";
import { INPUT_DIMS, TENSOR_BYTES, TENSOR_VALUES } from "../model/preprocess";
import { captureOrtLogs } from "./ort-log-capture";
import type { PassPlan } from "../model/pass-planning";
import { PreparedPool } from "../infer/prepared-pool";
import type { RawOutput } from "../model/rfdetr";

export type { GpuFrameSource };

/** "gpu-input": WebGPU session fed from a GPU buffer; "cpu": input in CPU memory (the session may still run on WebGPU). */
export type SessionMode = "gpu-input" | "cpu";

/** A preprocessed pass kept for later inference. */
export type PreparedInput = { kind: "gpu"; buffer: GPUBuffer } | { kind: "cpu"; data: Float32Array };

export const FP16_LOAD_FAILURE =
  "Failed to create the inference session for the bundled ball model. This model (RF-DETR, FP16 weights) requires a " +
  "WebGPU-capable runtime: the WASM CPU execution provider cannot execute its FP16 weights. Underlying error: ";

// GPUBufferUsage.STORAGE | COPY_SRC | COPY_DST (not a global outside browsers with WebGPU).
const INPUT_BUFFER_USAGE = 0x0080 | 0x0004 | 0x0008;

export interface OrtSetup {
  /** Where ONNX Runtime finds its WebAssembly file; unset, the bundler resolves it. */
  wasmPaths?: ort.Env.WasmPrefixOrFilePaths;
}

export type LoadOutcome = { ok: true; session: ModelSession; logs: string[] } | { ok: false; error: string; logs: string[] };

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

interface GpuInput {
  device: GPUDevice;
  preprocessor: GpuPreprocessor;
  buffer: GPUBuffer;
  tensor: ort.Tensor;
}

export class ModelSession {
  private readonly canvas = new CanvasPreprocessor();
  private readonly pool: PreparedPool<PreparedInput>;

  private constructor(
    private readonly session: ort.InferenceSession,
    readonly mode: SessionMode,
    readonly inputName: string,
    private readonly gpu: GpuInput | null,
  ) {
    this.pool = new PreparedPool<PreparedInput>(() =>
      gpu
        ? { kind: "gpu", buffer: gpu.device.createBuffer({ size: TENSOR_BYTES, usage: INPUT_BUFFER_USAGE }) }
        : { kind: "cpu", data: new Float32Array(TENSOR_VALUES) },
    );
  }

  /** The session with its log lines, or the load failure with them. */
  static async load(modelUrl: string, preprocess: PreprocessMode, setup: OrtSetup = {}): Promise<LoadOutcome> {
    ort.env.logLevel = "warning";
    ort.env.wasm.numThreads = 1;
    if (setup.wasmPaths) ort.env.wasm.wasmPaths = setup.wasmPaths;
    const logs: string[] = [];
    try {
      let session: ModelSession | null = null;
      if (preprocess === "gpu") {
        try {
          session = await ModelSession.createGpu(modelUrl, logs);
        } catch (e) {
          logs.push(`GPU-resident input unavailable, using canvas preprocessing: ${errorText(e)}`);
        }
      }
      session ??= await ModelSession.createCpu(modelUrl, logs);
      logs.push(`Inference session: mode=${session.mode}, preprocessing=${session.mode === "cpu" ? "canvas" : "gpu"}`);
      return { ok: true, session, logs };
    } catch (e) {
      return { ok: false, error: FP16_LOAD_FAILURE + errorText(e), logs };
    }
  }

  private static async createGpu(modelUrl: string, logs: string[]): Promise<ModelSession> {
    const session = await captureOrtLogs(logs, () =>
      ort.InferenceSession.create(modelUrl, {
        executionProviders: ["webgpu"],
        graphOptimizationLevel: "all",
        logSeverityLevel: 2,
        enableGraphCapture: false,
        preferredOutputLocation: "cpu",
      }),
    );
    let buffer: GPUBuffer | null = null;
    let preprocessor: GpuPreprocessor | null = null;
    try {
      const device = (await ort.env.webgpu.device) as GPUDevice;
      preprocessor = new GpuPreprocessor(device);
      buffer = device.createBuffer({ size: TENSOR_BYTES, usage: INPUT_BUFFER_USAGE });
      const tensor = ort.Tensor.fromGpuBuffer(buffer, { dataType: "float32", dims: INPUT_DIMS });
      const model = new ModelSession(session, "gpu-input", session.inputNames[0], { device, preprocessor, buffer, tensor });
      await captureOrtLogs(logs, () => model.runSession());
      return model;
    } catch (e) {
      await session.release().catch(() => undefined);
      buffer?.destroy();
      preprocessor?.destroy();
      throw e;
    }
  }

  private static async createCpu(modelUrl: string, logs: string[]): Promise<ModelSession> {
    let session: ort.InferenceSession;
    try {
      session = await captureOrtLogs(logs, () =>
        ort.InferenceSession.create(modelUrl, {
          executionProviders: ["webgpu", "wasm"],
          graphOptimizationLevel: "all",
          logSeverityLevel: 2,
        }),
      );
    } catch {
      session = await ort.InferenceSession.create(modelUrl);
    }
    return new ModelSession(session, "cpu", session.inputNames[0], null);
  }

  /** GPU modes: makes the frame the texture that both passes sample. Nothing in "cpu" mode. */
  upload(frame: GpuFrameSource): void {
    this.gpu?.preprocessor.upload(frame);
  }

  /**
   * Preprocesses one pass into the session input (answering the CPU tensor in "cpu" mode), or
   * into `held` for later. The CPU tensor shares the canvas buffer: valid until the next pass.
   */
  preparePass(frame: GpuFrameSource, plan: PassPlan, held?: PreparedInput): ort.Tensor | undefined {
    if (this.gpu) {
      this.gpu.preprocessor.encode(plan.geometry, held?.kind === "gpu" ? held.buffer : this.gpu.buffer);
      return undefined;
    }
    const data = this.canvas.letterbox(frame, plan.geometry);
    if (held?.kind === "cpu") {
      held.data.set(data);
      return undefined;
    }
    return new ort.Tensor("float32", data, INPUT_DIMS);
  }

  /** Makes a held input the session input: a tensor over its data, or a GPU copy ordered before the next run. */
  loadPrepared(held: PreparedInput): ort.Tensor | undefined {
    if (held.kind === "cpu") return new ort.Tensor("float32", held.data, INPUT_DIMS);
    const { device, buffer } = this.gpu!;
    const encoder = device.createCommandEncoder();
    encoder.copyBufferToBuffer(held.buffer, 0, buffer, 0, TENSOR_BYTES);
    device.queue.submit([encoder.finish()]);
    return undefined;
  }

  /** Ready-made planar values (the benchmark's synthetic frame) as the session input. */
  loadValues(values: Float32Array): ort.Tensor | undefined {
    if (!this.gpu) return new ort.Tensor("float32", values, INPUT_DIMS);
    this.gpu.device.queue.writeBuffer(this.gpu.buffer, 0, values as Float32Array<ArrayBuffer>);
    return undefined;
  }

  acquirePrepared(): PreparedInput {
    return this.pool.acquire();
  }

  releasePrepared(input: PreparedInput): void {
    this.pool.release(input);
  }

  /** Inputs the pool has made: the most held at once. */
  get preparedMade(): number {
    return this.pool.made;
  }

  /** Runs on the GPU input in "gpu-input" mode, else on `cpuInput`; every output copied back to the CPU. */
  async runSession(cpuInput?: ort.Tensor): Promise<Record<string, RawOutput>> {
    const input = this.gpu ? this.gpu.tensor : cpuInput;
    if (!input) throw new Error("No input prepared for the inference session");
    const results = await this.session.run({ [this.inputName]: input });
    const outputs: Record<string, RawOutput> = {};
    for (const [name, tensor] of Object.entries(results)) {
      outputs[name] = { dims: tensor.dims, data: tensor.data as Float32Array };
    }
    return outputs;
  }
}

/** The worker's session run: "Model not loaded" before a load succeeded. */
export function runSession(session: ModelSession | null, cpuInput?: ort.Tensor): Promise<Record<string, RawOutput>> {
  if (!session) return Promise.reject(new Error("Model not loaded"));
  return session.runSession(cpuInput);
}
