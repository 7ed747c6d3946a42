// Letterboxing on the GPU: the frame is uploaded once into a texture, and each pass is written
// by the preprocessing shader straight into a GPU buffer holding the model input.
import { type LetterboxGeometry, MODEL_INPUT_SIZE, type SizedSource, frameSize } from "./geometry";
import { TENSOR_BYTES } from "./preprocess";
import { PARAMS_FLOATS, PREPROCESS_WGSL, WORKGROUP_SIDE, preprocessParams } from "./preprocess-shader";

/** A decoded VideoFrame (sequential decode) or an ImageBitmap (pushed frames); any other image source also works. */
export type GpuFrameSource = (VideoFrame | ImageBitmap | OffscreenCanvas | HTMLCanvasElement) & SizedSource;

// GPUBufferUsage, GPUTextureUsage and GPUShaderStage are not globals everywhere (Node); their values are fixed.
const BUFFER_UNIFORM = 0x0040;
const BUFFER_COPY_DST = 0x0008;
const TEXTURE_COPY_DST = 0x02;
const TEXTURE_BINDING = 0x04;
const TEXTURE_RENDER_ATTACHMENT = 0x10;

export class GpuPreprocessor {
  readonly size = MODEL_INPUT_SIZE;
  private readonly pipeline: GPUComputePipeline;
  private readonly sampler: GPUSampler;
  private readonly uniform: GPUBuffer;
  private texture: GPUTexture | null = null;
  textureSize = { width: 0, height: 0 };
  private stagingCanvas: OffscreenCanvas | null = null;
  private stagingCtx: OffscreenCanvasRenderingContext2D | null = null;

  constructor(readonly device: GPUDevice) {
    this.pipeline = device.createComputePipeline({
      layout: "auto",
      compute: { module: device.createShaderModule({ code: PREPROCESS_WGSL }), entryPoint: "main" },
    });
    this.sampler = device.createSampler({
      magFilter: "linear",
      minFilter: "linear",
      addressModeU: "clamp-to-edge",
      addressModeV: "clamp-to-edge",
    });
    this.uniform = device.createBuffer({
      size: PARAMS_FLOATS * Float32Array.BYTES_PER_ELEMENT,
      usage: BUFFER_UNIFORM | BUFFER_COPY_DST,
    });
  }

  tensorBytes(): number {
    return TENSOR_BYTES;
  }

  /** Makes `frame` the texture that `encode` samples; the texture is remade only when the size changes. */
  upload(frame: GpuFrameSource): void {
    const { width, height } = frameSize(frame);
    if (!this.texture || this.textureSize.width !== width || this.textureSize.height !== height) {
      this.texture?.destroy();
      this.texture = this.device.createTexture({
        size: { width, height },
        format: "rgba8unorm",
        usage: TEXTURE_BINDING | TEXTURE_COPY_DST | TEXTURE_RENDER_ATTACHMENT,
      });
      this.textureSize = { width, height };
    }
    if (typeof VideoFrame !== "undefined" && frame instanceof VideoFrame) {
      try {
        this.uploadSource(frame, width, height);
        return;
      } catch {
        // Some adapters refuse a VideoFrame as an external image: copy it through the staging canvas.
      }
    }
    this.uploadSource(this.staged(frame, width, height) ?? frame, width, height);
  }

  /** The queue's external-image copy of `source` into the texture, over its full size. */
  uploadSource(source: GPUCopyExternalImageSource, width: number, height: number): void {
    this.device.queue.copyExternalImageToTexture({ source }, { texture: this.texture! }, { width, height });
  }

  private staged(frame: CanvasImageSource, width: number, height: number): OffscreenCanvas | null {
    if (!this.stagingCanvas || this.stagingCanvas.width !== width || this.stagingCanvas.height !== height) {
      this.stagingCanvas = new OffscreenCanvas(width, height);
      this.stagingCtx = this.stagingCanvas.getContext("2d");
    }
    if (!this.stagingCtx) return null;
    this.stagingCtx.drawImage(frame, 0, 0);
    return this.stagingCanvas;
  }

  /** Runs the shader for one pass into `target` (a buffer of `tensorBytes` bytes). */
  encode(geometry: LetterboxGeometry, target: GPUBuffer): void {
    if (!this.texture) throw new Error("GpuPreprocessor: no frame uploaded");
    this.device.queue.writeBuffer(this.uniform, 0, preprocessParams(geometry, this.textureSize.width, this.textureSize.height, this.size));
    const bindGroup = this.device.createBindGroup({
      layout: this.pipeline.getBindGroupLayout(0),
      entries: [
        { binding: 0, resource: this.texture.createView() },
        { binding: 1, resource: this.sampler },
        { binding: 2, resource: { buffer: target } },
        { binding: 3, resource: { buffer: this.uniform } },
      ],
    });
    const encoder = this.device.createCommandEncoder();
    const pass = encoder.beginComputePass();
    pass.setPipeline(this.pipeline);
    pass.setBindGroup(0, bindGroup);
    const groups = Math.ceil(this.size / WORKGROUP_SIDE);
    pass.dispatchWorkgroups(groups, groups);
    pass.end();
    this.device.queue.submit([encoder.finish()]);
  }

  destroy(): void {
    this.texture?.destroy();
    this.texture = null;
    this.uniform.destroy();
  }
}
