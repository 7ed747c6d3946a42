// WebGPU declarations for the GPU preprocessing and the GPU-resident model input.
/// <reference types="@webgpu/types" />
