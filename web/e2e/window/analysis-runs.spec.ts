import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";

import type { AnalysisResults, FrameResult, Project } from "../../src/bridge/types/store";
import { rallyVideo, type RallyVideo } from "../support/rally-video";
import { expect, test } from "./support";
import type { Session } from "./webdriver";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A project on the video, with the table as its play area. */
async function newProject(app: Session, video: RallyVideo): Promise<string> {
  const [tl, , br] = video.table;
  return app.evaluate<string>(
    `async ({ path, area }) => {
      const c = window.__velmoraClient.commands;
      const p = await c.createProject("Partita sintetica");
      await c.updateProjectVideoPath(p.id, path);
      await c.savePoi(p.id, area.x, area.y, area.width, area.height);
      return p.id;
    }`,
    { path: video.file, area: { x: tl.x, y: tl.y, width: br.x - tl.x, height: br.y - tl.y } },
  );
}

/** Starts the project's analysis through the run manager, as the workspace does. */
function startRun(app: Session, id: string, path: string, progress = 0): Promise<void> {
  return app.evaluate(
    `async ({ id, path, progress }) => {
      const c = window.__velmoraClient;
      await c.runs.startAnalysis(id, { videoSrc: c.videoUrl(path), roi: null, showPreview: true, logs: [], progress });
    }`,
    { id, path, progress },
  );
}

const phase = (id: string) => `window.__velmoraClient.runs.getAnalysisState().runs.get(${JSON.stringify(id)})?.phase`;

function lastStoredFrame(app: Session, id: string): Promise<number | null> {
  return app.evaluate<number | null>(`(id) => window.__velmoraClient.commands.getLastFrameIndex(id)`, id);
}

interface StoredAnalysis {
  project: Project;
  frames: Pick<FrameResult, "frame_index" | "has_ball">[];
  logs: { time: string; message: string }[];
  edit: { intervals_json: string | null; source_intervals_json: string | null } | null;
}

function readBack(app: Session, id: string): Promise<StoredAnalysis> {
  return app.evaluate<StoredAnalysis>(
    `async (id) => {
      const c = window.__velmoraClient.commands;
      const frames = (await c.getFrameResults(id)).map((f) => ({ frame_index: f.frame_index, has_ball: f.has_ball }));
      return { project: await c.getProject(id), frames, logs: JSON.parse(await c.getLogs(id)), edit: await c.getEditData(id) };
    }`,
    id,
  );
}

/** Every sample of the 18 s grid exactly once, in order, with the ball in about 8 s of them. */
function expectEveryFrameOnce(stored: StoredAnalysis) {
  expect(stored.frames.map((f) => f.frame_index)).toEqual([...Array(271).keys()]);
  expect(Math.abs(stored.frames.filter((f) => f.has_ball).length - 120)).toBeLessThanOrEqual(12);
}

function expectCompleted(stored: StoredAnalysis, video: RallyVideo) {
  expect(stored.project).toMatchObject({ status: "completed", progress: 100 });
  const results = JSON.parse(stored.project.results_json!) as AnalysisResults;
  expect(results.intervals).toHaveLength(video.rallies.length);
  expect(results.elapsedSeconds).toBeGreaterThan(0);
  expect(results.totalDetections).toBeGreaterThan(100);
  expect(stored.edit).toEqual(
    expect.objectContaining({ intervals_json: JSON.stringify(results.intervals), source_intervals_json: JSON.stringify(results.intervals) }),
  );
  const messages = stored.logs.map((l) => l.message);
  expect(messages).toEqual(expect.arrayContaining(["Avvio estrazione...", "Analisi completata! 271 frame processati", "=== Ball Tracking Analysis (Native) ==="]));
  expect(messages).toContain(`Rilevamenti: ${results.totalDetections}, Intervalli: ${video.rallies.length}`);
  expect(stored.logs.every((l) => !Number.isNaN(Date.parse(l.time)))).toBe(true);
  return results;
}

/** The application's top-level window, as the X server knows it. */
function mainWindowId(): string {
  const ids = execFileSync("xdotool", ["search", "--name", "^Velmora"]).toString().trim().split("\n");
  const shown = ids.filter((id) => execFileSync("xwininfo", ["-id", id]).toString().includes("IsViewable"));
  expect(shown).toHaveLength(1);
  return shown[0];
}

test.describe("analysis runs in the window", () => {
  test.setTimeout(300_000);

  test("a run of a synthetic match goes on while the window is unmapped and ends completed with everything stored", async ({ app, home }) => {
    const video = rallyVideo(home.dir);
    const id = await newProject(app, video);
    await app.execute(`
      window.__visibility = [];
      document.addEventListener("visibilitychange", () => window.__visibility.push(document.visibilityState));
      return null;`);
    await startRun(app, id, video.file);
    await app.waitFor(`${phase(id)} === "running"`);

    // Hidden while rows keep reaching the store.
    const window = mainWindowId();
    execFileSync("xdotool", ["windowunmap", window]);
    let hiddenFrom: number | null = null;
    let hiddenTo: number | null = null;
    try {
      await app.waitFor(`document.visibilityState === "hidden"`, 5000);
      hiddenFrom = await lastStoredFrame(app, id);
      for (let i = 0; i < 40 && (hiddenTo ?? -1) < (hiddenFrom ?? -1) + 30; i++) {
        await sleep(500);
        if ((await app.execute<string>(`return ${phase(id)};`)) !== "running") break;
        hiddenTo = await lastStoredFrame(app, id);
      }
    } finally {
      execFileSync("xdotool", ["windowmap", window]);
    }
    expect(hiddenTo ?? -1, "frames stored while the window was unmapped").toBeGreaterThanOrEqual((hiddenFrom ?? -1) + 30);
    expect(await app.execute<string[]>("return window.__visibility;")).toEqual(expect.arrayContaining(["hidden"]));

    await app.waitFor(`${phase(id)} === "completed" || ${phase(id)} === "error"`, 240_000);
    const snapshot = await app.execute<{ phase: string; error: string | null; progress: number }>(
      `return window.__velmoraClient.runs.getAnalysisState().runs.get(${JSON.stringify(id)});`,
    );
    expect(snapshot).toMatchObject({ phase: "completed", error: null, progress: 100 });

    const stored = await readBack(app, id);
    expectEveryFrameOnce(stored);
    expectCompleted(stored, video);
    await app.evaluate("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
    writeFileSync(test.info().outputPath("after-run.png"), await app.screenshot());
  });

  test("a restart of the application during a run leaves it paused, and it resumes after its last stored row", async ({
    app,
    home,
    restart,
  }) => {
    const video = rallyVideo(home.dir);
    const id = await newProject(app, video);
    await startRun(app, id, video.file);
    await app.waitFor(`(window.__velmoraClient.runs.getAnalysisState().runs.get(${JSON.stringify(id)})?.progress ?? 0) >= 25`, 120_000);
    const before = await readBack(app, id);
    expect(before.project.status).toBe("extracting");

    const again = await restart();
    // Nothing of the ended process's run lives on: the project is left "extracting".
    const cut = await readBack(again, id);
    expect(cut.project.status).toBe("extracting");
    const last = cut.frames.at(-1)!.frame_index;
    expect(last).toBeGreaterThan(0);
    expect(last).toBeLessThan(270);

    await again.evaluate(`() => window.__velmoraClient.runs.recoverStaleAnalyses()`);
    const recovered = await readBack(again, id);
    expect(recovered.project).toMatchObject({ status: "paused", progress: cut.project.progress });
    const shown = await again.evaluate<{ status: string }>(
      `({ id, status, progress }) => window.__velmoraClient.runs.resolveProjectStatus(id, status, progress)`,
      { id, status: "extracting", progress: cut.project.progress },
    );
    expect(shown.status).toBe("paused");

    await startRun(again, id, video.file, recovered.project.progress);
    await again.waitFor(`${phase(id)} === "completed" || ${phase(id)} === "error"`, 240_000);
    const logs = await again.execute<string[]>(
      `return window.__velmoraClient.runs.getAnalysisState().runs.get(${JSON.stringify(id)}).logs.map((l) => l.message);`,
    );
    expect(logs).toContain(`Ripresa dal frame ${last + 1}`);
    expect(logs).toContain(`Caricati ${last + 1} rilevamenti esistenti`);
    const stored = await readBack(again, id);
    expectEveryFrameOnce(stored);
    expectCompleted(stored, video);
  });
});
