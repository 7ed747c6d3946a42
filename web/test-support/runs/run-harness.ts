// The run manager over the fake shell's store and the native journal commands (over journals the
// test sets), fake pipelines, a page whose hiding the test controls, and fake timers.
import { vi } from "vitest";

import * as commands from "@/bridge/commands";
import { installFakeShell, type FakeShell, type ProjectSeed } from "@test-support/fake";
import type { NativeFrameOutput } from "@/bridge/types/analysis";
import type { FrameResultRow } from "@/bridge/types/store";
import { resetRunManagerForTests } from "@/runs/analysis-run-manager";
import { resetAnalysisState } from "@/runs/analysis-state";
import type { NativeJournal, RunManagerDeps } from "@/runs/run-manager-deps";
import { FakePipeline } from "@test-support/runs/fake-pipeline";

// A real macrotask lets every pending promise chain run; captured before the timers are faked.
const realSetImmediate = globalThis.setImmediate;

/** Lets every pending promise chain run (no timer fires). */
export async function drain(): Promise<void> {
  for (let i = 0; i < 3; i++) await new Promise((resolve) => realSetImmediate(resolve));
}

/** Moves the fake clock on, letting promise chains run between the timers. */
export async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await drain();
}

/** Base64 of the bytes "ABC": what every fake preview reads as. */
export const PREVIEW_B64 = "QUJD";

export interface RunHarness {
  fake: FakeShell;
  pipelines: FakePipeline[];
  /** The latest pipeline. */
  pipeline(): FakePipeline;
  /** The native run journals, by project. */
  journals: Map<string, NativeJournal>;
  journalsCleared: string[];
  revoked: string[];
  /** Fires the page's "hidden" visibility change. */
  hide(): void;
  /** Makes the next `saveFrameResults` calls fail with `text` (`times` of them, or all). */
  failRowWrites(text: string, times?: number): void;
  /** The batches that reached `saveFrameResults`, failed ones included. */
  rowWrites: FrameResultRow[][];
  /** Commands called, in order, with their arguments. */
  calls(...names: string[]): { cmd: string; args: Record<string, unknown> }[];
  uninstall(): void;
}

export function journalFrame(frameIdx: number, conf = 0.8): NativeFrameOutput {
  return {
    frameIdx,
    timestamp: frameIdx / 15,
    detections: [{ cx: 100 + frameIdx, cy: 200, area: 9, conf, x1: 0, y1: 0, x2: 1, y2: 1, pass: "full" }],
    timings: {},
    log: `frame ${frameIdx}`,
  };
}

export function setUpRunManager(projects: ProjectSeed[] = [], overrides: Partial<RunManagerDeps> = {}): RunHarness {
  vi.useFakeTimers({ now: Date.UTC(2026, 2, 1, 9, 0, 0) });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const fake = installFakeShell({ projects });
  const pipelines: FakePipeline[] = [];
  const journals = new Map<string, NativeJournal>();
  const journalsCleared: string[] = [];
  const revoked: string[] = [];
  const hiddenListeners = new Set<() => void>();
  const rowWrites: FrameResultRow[][] = [];
  let rowFailure: { text: string; times: number } | null = null;

  // The native side's journal commands, over journals the test sets: recovery stops a live run.
  fake.backend.add("analysis_recover", ({ args }) => {
    const projectId = args.text("projectId");
    const journal = journals.get(projectId);
    if (!journal) return { alive: false, journal: null };
    journals.set(projectId, { ...journal, alive: false });
    return { alive: journal.alive, journal: { startFrame: 0, startTime: 0, frames: journal.frames, end: journal.end } };
  });
  fake.backend.add("analysis_journal_clear", ({ args }) => {
    const projectId = args.text("projectId");
    journalsCleared.push(projectId);
    journals.delete(projectId);
    return null;
  });

  resetAnalysisState();
  resetRunManagerForTests({
    store: {
      ...commands,
      saveFrameResults: async (projectId, rows) => {
        rowWrites.push(rows);
        if (rowFailure && rowFailure.times > 0) {
          rowFailure.times -= 1;
          throw rowFailure.text;
        }
        return commands.saveFrameResults(projectId, rows);
      },
    },
    createPipeline: (videoSrc, modelPath) => {
      const p = new FakePipeline(videoSrc, modelPath);
      pipelines.push(p);
      return p;
    },
    onPageHidden: (listener) => {
      hiddenListeners.add(listener);
      return () => hiddenListeners.delete(listener);
    },
    readPreview: async () => PREVIEW_B64,
    revokeObjectURL: (url) => revoked.push(url),
    ...overrides,
  });

  return {
    fake,
    pipelines,
    pipeline: () => pipelines[pipelines.length - 1],
    journals,
    journalsCleared,
    revoked,
    hide: () => {
      for (const listener of [...hiddenListeners]) listener();
    },
    failRowWrites: (text, times = Infinity) => {
      rowFailure = { text, times };
    },
    rowWrites,
    calls: (...names) => fake.backend.calls.filter((c) => names.length === 0 || names.includes(c.cmd)),
    uninstall: () => {
      fake.uninstall();
      vi.useRealTimers();
    },
  };
}
