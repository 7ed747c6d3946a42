import { describe, expect, it } from "vitest";

import { asEngineRecord, chooseEngineFor, recommendEngine, type EngineMeasure, type EngineSelectionRecord, type EngineTestStatus } from "@/runs/engine-records";

const measured = (throughput: number): EngineMeasure => ({ available: true, throughput });
const failed: EngineMeasure = { available: false, reason: "native engine unavailable" };

describe("recommendEngine", () => {
  it.each([
    { what: "webview at 1.05 times native", native: measured(10), webview: measured(10.5), engine: "native" },
    { what: "webview above 1.05 times native", native: measured(10), webview: measured(10.6), engine: "webview" },
    { what: "webview slower", native: measured(20), webview: measured(5), engine: "native" },
    { what: "native failed", native: failed, webview: measured(3), engine: "webview" },
    { what: "webview failed", native: measured(3), webview: { available: false, reason: "x", workers: 2 }, engine: "native" },
    { what: "neither measured", native: failed, webview: { available: false, workers: 2 }, engine: "webview" },
    { what: "native available without a throughput", native: { available: true }, webview: measured(1), engine: "webview" },
    { what: "an unavailable measure with a throughput", native: measured(10), webview: { available: false, throughput: 99 }, engine: "native" },
  ] as const)("$what: $engine", ({ native, webview, engine }) => {
    expect(recommendEngine(native, webview)).toBe(engine);
  });
});

const record = (over: Partial<EngineSelectionRecord> = {}): EngineSelectionRecord => ({
  testedAt: "2026-12-15T05:36:00.000Z",
  native: { available: true, throughput: 24.56, label: "CPU", sessions: 2 },
  webview: { available: false, reason: "Error: no WebGPU", workers: 2 },
  recommended: "native",
  userChoice: null,
  ...over,
});

describe("chooseEngineFor", () => {
  it.each<{ status: EngineTestStatus; rec: EngineSelectionRecord | null; engine: string; reason: string }>([
    { status: "browser", rec: null, engine: "webview", reason: "browser: WebView pipeline only" },
    { status: "browser", rec: record({ userChoice: "native" }), engine: "webview", reason: "browser: WebView pipeline only" },
    { status: "ready", rec: record({ userChoice: "webview" }), engine: "webview", reason: "chosen by the user" },
    { status: "pending", rec: record({ userChoice: "native", recommended: "webview" }), engine: "native", reason: "chosen by the user" },
    { status: "ready", rec: record(), engine: "native", reason: "recommended: WebView unavailable vs native 24.6 inf/s" },
    {
      status: "testing",
      rec: record({ webview: { available: true, throughput: 31.04, workers: 2 }, recommended: "webview" }),
      engine: "webview",
      reason: "recommended: WebView 31.0 inf/s vs native 24.6 inf/s",
    },
    { status: "pending", rec: record({ recommended: "webview" }), engine: "webview", reason: "recommended by the previous test (new test pending)" },
    { status: "loading", rec: null, engine: "native", reason: "no engine test yet" },
    { status: "pending", rec: null, engine: "native", reason: "no engine test yet" },
  ])("$status, choice $rec.userChoice: $engine ($reason)", ({ status, rec, engine, reason }) => {
    expect(chooseEngineFor(status, rec)).toEqual({ engine, reason });
  });
});

describe("asEngineRecord", () => {
  it("takes a stored record without the native key, and refuses what is not one", () => {
    expect(asEngineRecord({ ...record({ userChoice: "webview" }), key: "k" })).toEqual(record({ userChoice: "webview" }));
    expect(asEngineRecord({ ...record(), userChoice: "gpu" })).toEqual(record());
    for (const bad of [null, "text", [], { testedAt: 1 }, { ...record(), native: null }, { ...record(), recommended: "cpu" }]) {
      expect(asEngineRecord(bad)).toBeNull();
    }
  });
});
