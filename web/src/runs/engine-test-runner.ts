// The in-window worker clients of the engine test.
import type { TestRunner } from "@/runs/engine-measures";

export function createTestRunner(): TestRunner {
  throw new Error("the in-window engine is not part of this build");
}
