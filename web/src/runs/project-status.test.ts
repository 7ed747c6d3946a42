import { describe, expect, it } from "vitest";

import type { AnalysisState, RunPhase, RunSnapshot } from "@/runs/analysis-state";
import { resolveProjectStatus } from "@/runs/project-status";

const snapshot = (phase: RunPhase, progress: number): RunSnapshot => ({
  projectId: "p",
  phase,
  progress,
  stage: "",
  logs: [],
  previewUrl: null,
  error: null,
  elapsedSeconds: 0,
  result: null,
  pauseReason: null,
});

const state = (phase: RunPhase | null, active: string | null = null): AnalysisState => ({
  activeProjectId: active,
  runs: new Map(phase ? [["p", snapshot(phase, 33)]] : []),
});

describe("resolveProjectStatus", () => {
  it.each([
    { stored: "extracting", phase: null, active: null, shown: { status: "paused", progress: 12, running: false } },
    { stored: "completed", phase: null, active: null, shown: { status: "completed", progress: 12, running: false } },
    { stored: "idle", phase: null, active: "q", shown: { status: "idle", progress: 12, running: false } },
    { stored: "paused", phase: "running", active: "p", shown: { status: "extracting", progress: 33, running: true } },
    { stored: "extracting", phase: "pausing", active: "p", shown: { status: "paused", progress: 33, running: true } },
    { stored: "extracting", phase: "paused", active: null, shown: { status: "paused", progress: 33, running: false } },
    { stored: "extracting", phase: "completed", active: null, shown: { status: "completed", progress: 33, running: false } },
    { stored: "extracting", phase: "error", active: null, shown: { status: "error", progress: 33, running: false } },
  ] as const)("stored $stored with snapshot $phase shows $shown.status", ({ stored, phase, active, shown }) => {
    expect(resolveProjectStatus("p", stored, 12, state(phase, active))).toEqual(shown);
  });
});
