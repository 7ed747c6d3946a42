import { describe, expect, it } from "vitest";

import { analysisModeLine, readAnalysisMode } from "./analysis-modes";

describe("the analysis mode", () => {
  it.each([
    { stored: "seek", mode: "seek" },
    { stored: "legacy", mode: "legacy" },
    { stored: "turbo", mode: "optimized" },
    { stored: "constructor", mode: "optimized" },
    { stored: null, mode: "optimized" },
  ])("is $mode for the stored value $stored", ({ stored, mode }) => {
    expect(readAnalysisMode(() => ({ getItem: (key) => (key === "velmora.analysisMode" ? stored : null) }))).toBe(mode);
  });

  it("is the default when storage cannot be read", () => {
    expect(readAnalysisMode(() => null)).toBe("optimized");
    expect(
      readAnalysisMode(() => ({
        getItem: () => {
          throw new Error("SecurityError");
        },
      })),
    ).toBe("optimized");
  });

  it.each([
    ["optimized", "Analysis mode: optimized (preprocess=gpu, source=auto, cropOnlyWithRoi=true, idleSampling=true (static ignored))"],
    ["change1", "Analysis mode: change1 (preprocess=gpu, source=auto, cropOnlyWithRoi=false, idleSampling=false)"],
    ["legacy", "Analysis mode: legacy (preprocess=canvas, source=seek, cropOnlyWithRoi=false, idleSampling=false)"],
  ] as const)("logs %s as its line", (mode, line) => {
    expect(analysisModeLine(mode)).toBe(line);
  });
});
