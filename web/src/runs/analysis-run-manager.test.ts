import { afterEach, beforeEach, describe, expect, it } from "vitest";

import * as commands from "@/bridge/commands";
import type { FrameResultRow } from "@/bridge/types/store";
import {
  clearAnalysisSnapshot,
  getAnalysisState,
  MODEL_PATH,
  pauseAnalysis,
  startAnalysis,
  stopAnalysis,
  subscribe,
  subscribeTransitions,
  type AnalysisStartOptions,
} from "@/runs/analysis-run-manager";
import { ROW_WRITE_ATTEMPTS } from "@/runs/frame-row-writer";
import { advance, drain, PREVIEW_B64, setUpRunManager, type RunHarness } from "@test-support/runs/run-harness";

const AREA = { x: 10.4, y: 20.5, width: 300, height: 200.5 };
const DB_LOCKED = "Failed to commit frame results: database is locked";

const options = (change: Partial<AnalysisStartOptions> = {}): AnalysisStartOptions => ({
  videoSrc: "http://velvideo.localhost/%2Fv%2Fa.mp4",
  roi: null,
  showPreview: true,
  logs: [],
  progress: 0,
  ...change,
});

const row = (frameIndex: number): FrameResultRow => ({ frameIndex, timestamp: frameIndex / 15, hasBall: true, conf: 0.5, posX: 1, posY: 2 });

let h: RunHarness;
let transitions: string[];

beforeEach(() => {
  h = setUpRunManager([
    { id: "a", name: "Finale", video_path: "/v/a.mp4", poi: AREA },
    { id: "b", name: "Semifinale", video_path: "/v/b.mp4" },
  ]);
  transitions = [];
  subscribeTransitions((id, phase) => transitions.push(`${id} ${phase}`));
});

afterEach(() => h.uninstall());

const messages = (id: string) =>
  getAnalysisState()
    .runs.get(id)
    ?.logs.map((l) => l.message) ?? [];
const snapshot = (id: string) => getAnalysisState().runs.get(id);
const statuses = (id: string) =>
  h
    .calls("update_project_status")
    .filter((c) => c.args.id === id)
    .map((c) => `${c.args.status} ${c.args.progress}`);
const storedFrames = async (id: string) => (await commands.getFrameResults(id)).map((f) => f.frame_index);

async function start(id: string, change: Partial<AnalysisStartOptions> = {}) {
  await startAnalysis(id, options(change));
  await drain();
  return h.pipeline();
}

describe("beginning a run", () => {
  it("reads the stored area, resumes after the last stored row and hands the earlier rows over", async () => {
    await commands.saveFrameResults("a", [
      ...Array.from({ length: 298 }, (_, i) => row(i)),
      { frameIndex: 298, timestamp: 298 / 15, hasBall: true, conf: null, posX: 5, posY: null },
      { frameIndex: 299, timestamp: 299 / 15, hasBall: false, conf: null, posX: null, posY: null },
    ]);
    await commands.saveTiming("a", 12);
    const p = await start("a", { progress: 35 });

    expect(p.videoSrc).toBe("http://velvideo.localhost/%2Fv%2Fa.mp4");
    expect(p.modelPath).toBe(MODEL_PATH);
    expect(p).toMatchObject({ showPreview: true, title: "Finale", projectId: "a", startOffset: { frame: 300, time: 20 }, started: true });
    expect(p.area).toEqual([
      { x: 10.4, y: 20.5 },
      { x: 310.4, y: 20.5 },
      { x: 310.4, y: 221 },
      { x: 10.4, y: 221 },
    ]);
    expect(p.existing).toHaveLength(300);
    expect(p.existing![0]).toEqual({ timestamp: 0, hasBall: true, conf: 0.5, pos: { x: 1, y: 2 } });
    expect(p.existing!.slice(298)).toEqual([
      { timestamp: 298 / 15, hasBall: true },
      { timestamp: 299 / 15, hasBall: false },
    ]);
    expect(messages("a")).toEqual([
      "Area di gioco (ROI) attiva: 10,21 300x201",
      "Avvio estrazione...",
      "Ripresa dal frame 300",
      "Caricati 300 rilevamenti esistenti",
    ]);
    expect(h.calls("save_poi")[0].args).toEqual({ id: "a", ...AREA });
    expect(statuses("a")).toEqual(["extracting 35"]);
    expect(getAnalysisState().activeProjectId).toBe("a");
    expect(snapshot("a")).toMatchObject({ phase: "running", progress: 35, stage: "", previewUrl: null, error: null, result: null });
    expect(transitions).toEqual(["a running"]);
  });

  it("starts at frame 0 without rows, and warns when there is no play area", async () => {
    const p = await start("b", { logs: [{ time: "2026-02-01T10:00:00.000Z", message: "Video caricato: b.mp4" }] });
    expect(p.startOffset).toBeNull();
    expect(p.area).toBeNull();
    expect(p.existing).toBeNull();
    expect(messages("b")).toEqual([
      "Video caricato: b.mp4",
      "ATTENZIONE: nessuna area di gioco (ROI) attiva. Il rilevamento della pallina su inquadrature larghe sarà fortemente degradato.",
      "Avvio estrazione...",
    ]);
  });

  it("uses the area it is given and stores it", async () => {
    const p = await start("b", { roi: { x: 0, y: 0, width: 1920, height: 1080 } });
    expect(p.area![2]).toEqual({ x: 1920, y: 1080 });
    expect(await commands.getPoi("b")).toEqual({ x: 0, y: 0, width: 1920, height: 1080 });
  });

  it("changes nothing when the project's run is already active", async () => {
    await start("a");
    const state = getAnalysisState();
    await start("a");
    expect(h.pipelines).toHaveLength(1);
    expect(getAnalysisState()).toBe(state);
  });

  it("builds a new state and snapshot object on every change", async () => {
    const seen = [getAnalysisState()];
    subscribe(() => seen.push(getAnalysisState()));
    const p = await start("a");
    const before = snapshot("a");
    p.progress(7);
    expect(snapshot("a")).not.toBe(before);
    expect(snapshot("a")).toMatchObject({ progress: 7, stage: "inference" });
    expect(new Set(seen).size).toBe(seen.length);
  });
});

describe("one run at a time", () => {
  it("pauses the running project before another begins, with its final status after every progress write", async () => {
    await commands.saveTiming("a", 7);
    const a = await start("a");
    a.frames(0, 3);
    a.progress(10);
    a.preview("blob:a-1");
    await advance(3000);
    a.progress(20);
    a.frame(4);

    const b = startAnalysis("b", options());
    await drain();
    expect(snapshot("a")?.phase).toBe("paused");
    await advance(5000); // the pause waits (at most 5 s) for the aborted run's end, which came at once
    await b;
    await drain();

    expect(a.aborted).toBe(true);
    expect(statuses("a")).toEqual(["extracting 0", "extracting 10", "extracting 20", "paused 20"]);
    expect(await storedFrames("a")).toEqual([0, 1, 2, 3, 4]);
    expect(await commands.getTiming("a")).toBe(10);
    expect(JSON.parse((await commands.getLogs("a"))!).map((l: { message: string }) => l.message)).toContain("Analisi in pausa (20%)");
    expect(await commands.getPreview("a")).toBe(PREVIEW_B64);
    // B's first command comes after A's last.
    const names = h.calls().map((c) => `${c.cmd} ${String(c.args.id ?? c.args.projectId)}`);
    expect(names.indexOf("save_preview a")).toBeLessThan(names.indexOf("get_poi b"));
    expect(h.pipelines).toEqual([a, h.pipeline()]);
    expect(transitions).toEqual(["a running", "a paused", "b running"]);
    expect(getAnalysisState().activeProjectId).toBe("b");
    expect(snapshot("a")).toMatchObject({ phase: "paused", elapsedSeconds: 10, pauseReason: null });
  });

  it("runs queued operations in order, and a failing one does not stop the queue", async () => {
    h.fake.backend.fail("get_frame_results", "Failed to read frame results: disk I/O error");
    const first = startAnalysis("a", options());
    const pause = pauseAnalysis("a");
    const second = startAnalysis("b", options());
    await first;
    await pause;
    await second;
    await drain();
    expect(transitions).toEqual(["a running", "a error", "b running", "b error"]);
  });
});

describe("frame rows", () => {
  it("go to the store once a second and when the page is hidden, in frame order", async () => {
    const p = await start("a");
    p.frames(0, 4);
    p.frame(5, null);
    expect(h.rowWrites).toEqual([]);
    await advance(1000);
    expect(h.rowWrites).toHaveLength(1);
    expect(h.rowWrites[0][5]).toEqual({ frameIndex: 5, timestamp: 5 / 15, hasBall: false, conf: null, posX: null, posY: null });
    p.frames(6, 7);
    h.hide();
    await drain();
    expect(h.rowWrites.map((rows) => rows.map((r) => r.frameIndex))).toEqual([
      [0, 1, 2, 3, 4, 5],
      [6, 7],
    ]);
    await advance(3000);
    expect(h.rowWrites).toHaveLength(2); // nothing new, nothing sent
  });

  it("drops rows the pipeline reports after a pause", async () => {
    const p = await start("a");
    p.frames(0, 2);
    const pause = pauseAnalysis("a");
    await drain();
    expect(snapshot("a")?.phase).toBe("paused");
    p.frames(3, 4);
    await pause;
    await advance(3000);
    expect(await storedFrames("a")).toEqual([0, 1, 2]);
  });

  it("keep a failed batch at the front and send it again with the next one", async () => {
    const p = await start("a");
    h.failRowWrites(DB_LOCKED, 2);
    p.frames(0, 2);
    await advance(1000);
    p.frames(3, 4);
    await advance(1000);
    p.frame(5);
    await advance(1000);
    expect(h.rowWrites.map((rows) => rows.map((r) => r.frameIndex))).toEqual([
      [0, 1, 2],
      [0, 1, 2, 3, 4],
      [0, 1, 2, 3, 4, 5],
    ]);
    expect(await storedFrames("a")).toEqual([0, 1, 2, 3, 4, 5]);
    expect(snapshot("a")?.phase).toBe("running");
    p.frame(6);
    p.finish();
    await drain();
    expect(await storedFrames("a")).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(snapshot("a")?.phase).toBe("completed");
  });

  it("that cannot be stored end the run as an error with the store's text, and nothing later is stored", async () => {
    await commands.saveFrameResults("a", [row(0)]);
    const p = await start("a");
    p.progress(40);
    h.failRowWrites(DB_LOCKED);
    p.frames(1, 3);
    for (let i = 0; i < ROW_WRITE_ATTEMPTS; i++) await advance(1000);

    expect(p.aborted).toBe(true);
    expect(snapshot("a")).toMatchObject({ phase: "error", error: DB_LOCKED });
    expect(messages("a").slice(-2)).toEqual([`ERRORE: 3 frame non salvati dopo ripetuti tentativi: ${DB_LOCKED}`, `ERRORE: ${DB_LOCKED}`]);
    expect(statuses("a").at(-1)).toBe("error 40");
    expect(h.rowWrites).toHaveLength(ROW_WRITE_ATTEMPTS);
    p.frame(4);
    await advance(3000);
    expect(h.rowWrites).toHaveLength(ROW_WRITE_ATTEMPTS);
    expect(await storedFrames("a")).toEqual([0]);
    expect(transitions).toEqual(["a running", "a error"]);
    expect(h.calls("save_logs", "save_timing")).toEqual([]);
  });

  it("that cannot be stored at the end keep the run from completing", async () => {
    const p = await start("a");
    h.failRowWrites(DB_LOCKED);
    p.frames(0, 9);
    p.finish();
    for (let i = 0; i < ROW_WRITE_ATTEMPTS; i++) await advance(1000);
    expect(snapshot("a")).toMatchObject({ phase: "error", error: DB_LOCKED });
    expect(h.calls("update_project_results", "init_edit_source")).toEqual([]);
    expect(statuses("a")).not.toContain("completed 100");
    expect(transitions).toEqual(["a running", "a error"]);
  });
});

describe("completion", () => {
  it("stores the results, marks the project completed, clears the journal and makes the intervals the editor's source", async () => {
    await commands.saveFrameResults("a", [row(0), row(1)]);
    await commands.saveTiming("a", 4);
    const p = await start("a");
    await advance(2500);
    p.frames(2, 5);
    p.frame(6, null);
    p.progress(100, "done");
    p.finish([
      { start: 0.2, end: 1.5 },
      { start: 3, end: 4.25 },
    ]);
    await drain();

    const results = '{"intervals":[{"start":0.2,"end":1.5},{"start":3,"end":4.25}],"totalDetections":6,"elapsedSeconds":6.5}';
    const order = h.calls("save_frame_results", "update_project_results", "update_project_status", "init_edit_source").map((c) => c.cmd);
    expect(order.slice(-4)).toEqual(["save_frame_results", "update_project_results", "update_project_status", "init_edit_source"]);
    expect(h.calls("update_project_results")[0].args).toEqual({ id: "a", resultsJson: results });
    expect(statuses("a").slice(-2)).toEqual(["extracting 100", "completed 100"]);
    expect(h.journalsCleared).toEqual(["a"]);
    expect(h.calls("init_edit_source")[0].args.intervalsJson).toBe('[{"start":0.2,"end":1.5},{"start":3,"end":4.25}]');
    expect(await storedFrames("a")).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(messages("a").slice(-2)).toEqual(["Analisi completata! 7 frame processati", "Rilevamenti: 6, Intervalli: 2"]);
    expect(JSON.parse((await commands.getLogs("a"))!).at(-1)).toEqual({ time: "2026-03-01T09:00:02.500Z", message: "Rilevamenti: 6, Intervalli: 2" });
    expect(snapshot("a")).toMatchObject({ phase: "completed", progress: 100, elapsedSeconds: 6.5, result: JSON.parse(results) });
    expect(getAnalysisState().activeProjectId).toBeNull();
    expect(transitions).toEqual(["a running", "a completed"]);
    expect((await commands.getProject("a"))?.status).toBe("completed");
  });

  it("a video that ends early completes at the share it holds and says where it ended", async () => {
    const p = await start("a");
    p.frames(0, 5);
    p.progress(50, "inference");
    p.finish([], { frameIdx: 5, timestamp: 0.33, durationSec: 0.8, percent: 50 });
    await drain();
    expect(statuses("a").slice(-1)).toEqual(["completed 50"]);
    expect(messages("a").at(-1)).toBe("Il video finisce prima della sua durata: analizzato fino al frame 5 (0.3s di 0.8s, 50%)");
    expect(snapshot("a")).toMatchObject({ phase: "completed", progress: 50 });
  });

  it("completes when a pause is asked while it is completing", async () => {
    let release!: () => void;
    h.fake.backend.add("update_project_results", () => new Promise<null>((resolve) => (release = () => resolve(null))));
    const p = await start("a");
    p.frames(0, 1);
    p.finish();
    await drain();
    const pause = pauseAnalysis("a");
    await drain();
    release();
    await pause;
    expect(p.aborted).toBe(false);
    expect(snapshot("a")?.phase).toBe("completed");
    expect(statuses("a")).not.toContain("paused 0");
    expect(transitions).toEqual(["a running", "a completed"]);
  });

  it.each([
    { what: "the editor's source cannot be set", fail: "init_edit_source", text: "Failed to init edit source: disk full", phase: "completed" },
    { what: "the results cannot be stored", fail: "update_project_results", text: "Failed to update project results: disk full", phase: "error" },
    { what: "the completed status cannot be stored", fail: "update_project_status", text: "Failed to update project status: disk full", phase: "error" },
  ])("when $what ends in $phase", async ({ fail, text, phase }) => {
    const p = await start("a");
    await drain();
    h.fake.backend.fail(fail, text);
    p.finish();
    await drain();
    expect(snapshot("a")).toMatchObject({ phase, error: phase === "error" ? text : null });
  });
});

describe("failures", () => {
  it("a start whose stored rows cannot be read ends in error with the command's text", async () => {
    const text = "Failed to read frame results: database is locked";
    h.fake.backend.fail("get_frame_results", text);
    await start("a", { progress: 35 });
    expect(snapshot("a")).toMatchObject({ phase: "error", error: text, progress: 35 });
    expect(messages("a").at(-1)).toBe(`ERRORE: ${text}`);
    expect(statuses("a")).toEqual(["extracting 35", "error 35"]);
    expect(h.journalsCleared).toEqual(["a"]);
    expect(getAnalysisState().activeProjectId).toBeNull();
    expect(transitions).toEqual(["a running", "a error"]);
    expect(h.calls("save_logs", "save_timing", "save_preview")).toEqual([]);
  });

  it.each([
    { what: "an error", error: new Error("model load failed"), text: "model load failed" },
    { what: "a rejection text", error: "native engine: decoder died", text: "native engine: decoder died" },
    { what: "an empty text", error: "", text: "Errore sconosciuto" },
  ])("a pipeline failing with $what shows that text", async ({ error, text }) => {
    const p = await start("a");
    p.progress(42);
    p.frames(0, 2);
    p.fail(error);
    await drain();
    expect(snapshot("a")).toMatchObject({ phase: "error", error: text, progress: 42 });
    expect(statuses("a").at(-1)).toBe("error 42");
    expect(await storedFrames("a")).toEqual([0, 1, 2]);
    // Late callbacks of the failed pipeline change nothing.
    const state = getAnalysisState();
    p.progress(50);
    p.log("late");
    expect(getAnalysisState()).toBe(state);
  });
});

describe("pause and resume", () => {
  it("resumes after the last stored row with the stored track and log intact", async () => {
    const first = await start("a");
    first.frames(0, 9);
    first.frame(10, null);
    first.progress(30);
    first.log("=== Ball Tracking Analysis (Native) ===");
    await advance(4000);
    await pauseAnalysis("a");
    expect(snapshot("a")).toMatchObject({ phase: "paused", progress: 30, elapsedSeconds: 4 });
    expect(messages("a").at(-1)).toBe("Analisi in pausa (30%)");
    expect(statuses("a").at(-1)).toBe("paused 30");
    expect(h.journalsCleared).toEqual(["a"]);

    const second = await start("a", { progress: 30 });
    expect(second.startOffset).toEqual({ frame: 11, time: 11 / 15 });
    expect(second.existing).toEqual(first.track.map((p) => ({ ...p, timestamp: expect.closeTo(p.timestamp, 9) })));
    expect(messages("a")).toContain("=== Ball Tracking Analysis (Native) ===");
    expect(messages("a").slice(-2)).toEqual(["Ripresa dal frame 11", "Caricati 11 rilevamenti esistenti"]);
    second.frames(11, 14);
    await advance(2000);
    second.finish();
    await drain();
    expect(await storedFrames("a")).toEqual([...Array(15).keys()]);
    expect(snapshot("a")).toMatchObject({ phase: "completed", elapsedSeconds: 6 });
    expect(messages("a")).toContain("Analisi completata! 15 frame processati");
  });

  it("writes its final status after every progress write still on its way, and its rows before it", async () => {
    const p = await start("a");
    const held: (() => void)[] = [];
    const written: string[] = [];
    const write = (line: string) => {
      written.push(line);
      return null;
    };
    h.fake.backend.add("update_project_status", ({ args }) => {
      const line = `${args.payload.status} ${args.payload.progress}`;
      if (args.payload.status !== "extracting") return write(line);
      return new Promise<null>((resolve) => held.push(() => resolve(write(line))));
    });
    h.fake.backend.add("save_frame_results", ({ args }) => write(`rows ${(args.payload.rows as unknown[]).length}`));
    p.progress(10);
    p.progress(11);
    p.frames(0, 2);
    const pause = pauseAnalysis("a");
    for (let i = 0; i < 3; i++) {
      await drain();
      held.shift()?.();
    }
    await pause;
    expect(written).toEqual(["rows 3", "extracting 10", "extracting 11", "paused 11"]);
  });

  it("does nothing for a project whose run is not active; a stop still removes its snapshot", async () => {
    await start("a");
    await pauseAnalysis("b");
    await stopAnalysis("b");
    expect(snapshot("a")?.phase).toBe("running");
    await pauseAnalysis("a");
    expect(snapshot("a")?.phase).toBe("paused");
    await stopAnalysis("a");
    expect(snapshot("a")).toBeUndefined();
  });

  it("keeps the active project's snapshot on clearAnalysisSnapshot and removes another's", async () => {
    const a = await start("a");
    a.preview("blob:a-1");
    await pauseAnalysis("a");
    await start("b");
    clearAnalysisSnapshot("b");
    expect(snapshot("b")?.phase).toBe("running");
    clearAnalysisSnapshot("a");
    expect(snapshot("a")).toBeUndefined();
    expect(h.revoked).toContain("blob:a-1");
  });

  it("keeps the latest preview, writing it at most every 5 s while running", async () => {
    const p = await start("a");
    p.preview("blob:1");
    await drain();
    await advance(3000);
    p.preview("blob:2");
    await advance(2500);
    p.preview("blob:3");
    await drain();
    expect(h.calls("save_preview")).toHaveLength(2);
    expect(h.revoked).toEqual(["blob:1", "blob:2"]);
    expect(snapshot("a")?.previewUrl).toBe("blob:3");
    await pauseAnalysis("a");
    expect(h.calls("save_preview")).toHaveLength(3);
    p.preview("blob:late");
    expect(h.revoked).toContain("blob:late");
    // A new start of the project gives up the old preview.
    await start("a");
    expect(h.revoked).toContain("blob:3");
    expect(snapshot("a")?.previewUrl).toBeNull();
  });
});

describe("interruptions", () => {
  it("pause with their reason's text, and a self-resuming one starts again by itself", async () => {
    const first = await start("a", { progress: 5 });
    first.frames(0, 4);
    first.progress(12);
    first.interrupt("expired");
    await drain();
    await advance(0);
    const text = "iOS ha fermato l'analisi mentre l'app era in background; riprende da sola";
    expect(transitions).toEqual(["a running", "a paused", "a running"]);
    expect(messages("a")).toContain(`Analisi in pausa (12%): ${text}`);
    expect(messages("a")).toContain("Ripresa automatica dopo la pausa in background");
    const second = h.pipeline();
    expect(second).not.toBe(first);
    expect(second.startOffset).toEqual({ frame: 5, time: 5 / 15 });
    expect(statuses("a").slice(-2)).toEqual(["paused 12", "extracting 12"]);
  });

  it("stay paused when the reason does not resume by itself", async () => {
    const p = await start("a");
    p.interrupt("cancelled");
    await drain();
    await advance(1000);
    expect(h.pipelines).toHaveLength(1);
    expect(snapshot("a")).toMatchObject({ phase: "paused", pauseReason: "l'analisi è stata fermata da fuori dall'app" });
  });
});

describe("stop", () => {
  it("discards the active run: nothing more is written and its snapshot goes", async () => {
    const p = await start("a");
    p.frames(0, 2);
    await advance(1000);
    // A slow status write holds the later ones in the run's chain.
    let release!: () => void;
    h.fake.backend.add("update_project_status", () => new Promise<null>((resolve) => (release = () => resolve(null))));
    p.progress(50);
    p.progress(60);
    p.frames(3, 5);
    const stop = stopAnalysis("a");
    await drain();
    p.frame(6);
    release();
    await stop;
    await advance(3000);
    expect(p.aborted).toBe(true);
    expect(await storedFrames("a")).toEqual([0, 1, 2]);
    expect(statuses("a")).toEqual(["extracting 0", "extracting 50"]);
    expect(snapshot("a")).toBeUndefined();
    expect(getAnalysisState().activeProjectId).toBeNull();
    expect(h.journalsCleared).toEqual(["a"]);
    expect(h.calls("save_logs", "save_timing", "save_preview")).toEqual([]);
    expect(transitions).toEqual(["a running"]);
  });

  it("then lets another run start", async () => {
    await start("a");
    await stopAnalysis("a");
    const b = await start("b");
    b.frames(0, 1);
    b.finish();
    await drain();
    expect(snapshot("b")?.phase).toBe("completed");
    expect(await storedFrames("a")).toEqual([]);
  });
});
