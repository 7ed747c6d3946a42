import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEFAULT_ENGINE_KEY, installFakeShell, TESTED_RECORD, type FakeShell } from "@test-support/fake";
import type { EngineTestProgress } from "@/bridge/types/analysis";

// The engine commands answer with the native texts and records; the engine store and later
// screens test against them.
describe("the fake engine commands", () => {
  let fake: FakeShell;
  beforeEach(() => {
    fake = installFakeShell();
  });
  afterEach(() => fake.uninstall());

  it("stores a record under the current key and matches it until the key changes", async () => {
    expect(await fake.shell.invoke("analysis_engine_selection_get")).toEqual({ record: null, key: DEFAULT_ENGINE_KEY, keyMatches: false });
    await fake.shell.invoke("analysis_engine_selection_set", { record: { recommended: "native", key: "stale" } });
    expect(await fake.shell.invoke("analysis_engine_selection_get")).toEqual({
      record: { recommended: "native", key: DEFAULT_ENGINE_KEY },
      key: DEFAULT_ENGINE_KEY,
      keyMatches: true,
    });
    fake.engine.changeKey("new model");
    expect(await fake.shell.invoke("analysis_engine_selection_get")).toMatchObject({ key: "new model", keyMatches: false });
  });

  it("stands for a machine whose engine test was done", async () => {
    fake.uninstall();
    fake = installFakeShell({ engineTested: true, engineKey: "k" });
    expect(await fake.shell.invoke("analysis_engine_selection_get")).toEqual({ record: { ...TESTED_RECORD, key: "k" }, key: "k", keyMatches: true });
  });

  it.each([
    { what: "a list", args: { record: [1] }, text: "record must be an object" },
    { what: "null", args: { record: null }, text: "record must be an object" },
    {
      what: "no record",
      args: {},
      text: "invalid args `record` for command `analysis_engine_selection_set`: command analysis_engine_selection_set missing required key record",
    },
  ])("refuses $what with the native text", async ({ args, text }) => {
    await expect(fake.shell.invoke("analysis_engine_selection_set", args)).rejects.toBe(text);
  });

  it("benchmarks with progress steps up to candidates + 5, then answers from the cached choice", async () => {
    const steps: EngineTestProgress[] = [];
    await fake.shell.listen<EngineTestProgress>("engine-test-progress", (e) => steps.push(e.payload));
    const first = await fake.shell.invoke("analysis_benchmark");
    await vi.waitFor(() => expect(steps.at(-1)).toEqual({ done: 6, total: 6 }));
    expect(first).toMatchObject({ provider: "CPU", sessions: 2, benchmarked: true });
    expect((first as { reference: unknown[] }).reference).toHaveLength(10);
    expect(steps.map((s) => s.done)).toEqual([1, 2, 3, 4, 5, 5, 6]);
    expect(await fake.shell.invoke("analysis_engine_info")).toEqual({
      available: true,
      platform: "linux",
      cachedProvider: "CPU, 2 sessions",
      reason: null,
      backgroundSlower: false,
    });

    steps.length = 0;
    expect(await fake.shell.invoke("analysis_benchmark")).toMatchObject({ benchmarked: false });
    await vi.waitFor(() => expect(steps.map((s) => s.done)).toEqual([5, 6]));
  });

  it("fails the benchmark with the engine's unavailability", async () => {
    fake.engine.unavailable = "bundled model not found at /x/velmora-rally.onnx";
    await expect(fake.shell.invoke("analysis_benchmark")).rejects.toBe("bundled model not found at /x/velmora-rally.onnx");
    expect(await fake.shell.invoke("analysis_engine_info")).toMatchObject({ available: false, reason: "bundled model not found at /x/velmora-rally.onnx" });
    expect(await fake.shell.invoke("analysis_prepare")).toBeNull();
  });
});
