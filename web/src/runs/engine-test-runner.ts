// The in-window worker clients of the engine test.
import { ONNXRunner } from "@/analysis/engine/session/onnx-runner";
import type { TestRunner } from "@/runs/engine-measures";

export function createTestRunner(): TestRunner {
  return new ONNXRunner();
}
