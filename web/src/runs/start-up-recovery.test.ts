import { afterEach, describe, expect, it } from "vitest";

import * as commands from "@/bridge/commands";
import type { ProjectSeed } from "@test-support/fake";
import type { RunEvent } from "@/bridge/types/analysis";
import { getAnalysisState, recoverStaleAnalyses, startAnalysis } from "@/runs/analysis-run-manager";
import { drain, journalFrame, setUpRunManager, type RunHarness } from "@test-support/runs/run-harness";

let h: RunHarness;
afterEach(() => h.uninstall());

const stale = (id: string, change: Partial<ProjectSeed> = {}): ProjectSeed => ({
  id,
  name: `Partita ${id}`,
  status: "extracting",
  progress: 40,
  video_path: `/v/${id}.mp4`,
  ...change,
});

const frames = (first: number, last: number) => Array.from({ length: last - first + 1 }, (_, i) => journalFrame(first + i));
const status = async (id: string) => {
  const p = await commands.getProject(id);
  return `${p?.status} ${p?.progress}`;
};
const messages = (id: string) =>
  getAnalysisState()
    .runs.get(id)
    ?.logs.map((l) => l.message) ?? [];

async function recover() {
  await recoverStaleAnalyses();
  await drain();
}

describe("start-up recovery", () => {
  it("settles projects left extracting: paused, nothing started, useless journals cleared", async () => {
    h = setUpRunManager([stale("none"), stale("old"), stale("novideo", { video_path: null }), stale("idle", { status: "idle", progress: 0 })]);
    await commands.saveFrameResults(
      "old",
      frames(0, 9).map((f) => ({ frameIndex: f.frameIdx, timestamp: f.timestamp, hasBall: false, conf: null, posX: null, posY: null })),
    );
    h.journals.set("old", { alive: false, frames: frames(5, 9), end: null });
    h.journals.set("novideo", { alive: false, frames: frames(0, 3), end: { type: "stopped" } });
    await recover();

    expect(h.pipelines).toEqual([]);
    expect([await status("none"), await status("old"), await status("novideo"), await status("idle")]).toEqual([
      "paused 40",
      "paused 40",
      "paused 40",
      "idle 0",
    ]);
    expect(h.journalsCleared.sort()).toEqual(["novideo", "old"]);
    expect(getAnalysisState().runs.size).toBe(0);
  });

  it("continues a native run that was still alive, from the frames after the last stored row", async () => {
    h = setUpRunManager([stale("p")]);
    await commands.saveFrameResults("p", [{ frameIndex: 4, timestamp: 4 / 15, hasBall: false, conf: null, posX: null, posY: null }]);
    await commands.saveLogs("p", JSON.stringify([{ time: "2026-02-28T18:00:00.000Z", message: "Avvio estrazione..." }]));
    h.journals.set("p", { alive: true, frames: frames(2, 9), end: null });
    await recover();

    const p = h.pipeline();
    expect(p.videoSrc).toBe("http://velvideo.localhost/%2Fv%2Fp.mp4");
    expect(p.startOffset).toEqual({ frame: 5, time: 5 / 15 });
    expect(p.recovered?.outcome).toBe("continue");
    expect(p.recovered?.frames.map((f) => f.frameIdx)).toEqual([5, 6, 7, 8, 9]);
    // The pipeline reported the journal frames and awaited their commit: the rows are stored.
    expect((await commands.getFrameResults("p")).map((f) => [f.frame_index, f.conf, f.pos_x])).toEqual([
      [4, null, null],
      [5, 0.8, 105],
      [6, 0.8, 106],
      [7, 0.8, 107],
      [8, 0.8, 108],
      [9, 0.8, 109],
    ]);
    expect(messages("p")[0]).toBe("Avvio estrazione...");
    expect(getAnalysisState().runs.get("p")?.logs[0].time).toBe("2026-02-28T18:00:00.000Z");
    expect(messages("p")).toContain("Frame recuperati dal motore nativo: 5 (esito: continue)");
    expect(getAnalysisState().runs.get("p")).toMatchObject({ phase: "running", progress: 40 });
    p.frames(10, 11);
    p.finish();
    await drain();
    expect(getAnalysisState().runs.get("p")?.phase).toBe("completed");
  });

  it.each<{ end: RunEvent; phase: string }>([
    { end: { type: "ended" }, phase: "completed" },
    { end: { type: "stopped" }, phase: "paused" },
    { end: { type: "interrupted", reason: "cancelled" }, phase: "paused" },
  ])("replays a dead run whose journal ends with $end.type: $phase", async ({ end, phase }) => {
    h = setUpRunManager([stale("p", { progress: 70 })]);
    h.journals.set("p", { alive: false, frames: frames(0, 5), end });
    await recover();
    expect(getAnalysisState().runs.get("p")?.phase).toBe(phase);
    expect((await commands.getFrameResults("p")).map((f) => f.frame_index)).toEqual([0, 1, 2, 3, 4, 5]);
    if (phase === "paused") {
      expect(getAnalysisState().runs.get("p")?.pauseReason).toBe(
        "l'app è stata chiusa durante l'analisi; i frame analizzati fuori dall'app sono stati recuperati",
      );
      expect(await status("p")).toBe("paused 70");
    } else {
      expect(await status("p")).toBe("completed 100");
    }
    expect(h.journalsCleared).toEqual(["p"]);
  });

  it("lets only the last of the continuing runs go on; the others are replayed as pauses first", async () => {
    h = setUpRunManager([stale("a"), stale("b"), stale("c")]);
    h.journals.set("a", { alive: true, frames: frames(0, 2), end: null });
    h.journals.set("b", { alive: false, frames: frames(0, 2), end: { type: "error", error: "decoder died" } });
    h.journals.set("c", { alive: false, frames: frames(0, 2), end: { type: "stopped" } });
    const projectOrder = (await commands.getProjects()).map((p) => p.id);
    await recover();

    const replayed = h.pipelines.map((p) => `${p.projectId} ${p.recovered?.outcome}`);
    const continuing = projectOrder.filter((id) => id !== "c");
    expect(replayed).toEqual(["c pause", `${continuing[0]} pause`, `${continuing[1]} continue`]);
    expect(getAnalysisState().activeProjectId).toBe(continuing[1]);
    expect(getAnalysisState().runs.get(continuing[0])?.phase).toBe("paused");
  });

  it("leaves a recovered project paused with its journal when a run is already active", async () => {
    h = setUpRunManager([stale("p"), { id: "q", name: "Altro" }]);
    h.journals.set("p", { alive: false, frames: frames(0, 2), end: { type: "stopped" } });
    await startAnalysis("q", { videoSrc: "http://velvideo.localhost/q", roi: null, showPreview: true, logs: [], progress: 0 });
    await recover();
    expect(h.pipelines.map((p) => p.projectId)).toEqual(["q"]);
    expect(await status("p")).toBe("paused 40");
    expect(h.journals.has("p")).toBe(true);
  });

  it("runs once per page", async () => {
    h = setUpRunManager([stale("p")]);
    const first = recoverStaleAnalyses();
    expect(recoverStaleAnalyses()).toBe(first);
    await first;
    expect(h.calls("get_projects")).toHaveLength(1);
  });

  it("starts nothing when the project list cannot be read", async () => {
    h = setUpRunManager([stale("p")]);
    h.journals.set("p", { alive: false, frames: frames(0, 2), end: { type: "ended" } });
    h.fake.backend.fail("get_projects", "Failed to read projects: database is locked");
    await recover();
    expect(h.pipelines).toEqual([]);
  });
});
