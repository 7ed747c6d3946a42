import type { AnalysisResults, FrameResult, Project } from "../../src/bridge/types/store";
import { rallyVideo, type RallyVideo } from "../support/rally-video";
import { callOffEngineTest, expect, test, withApp } from "./support";
import type { Session } from "./webdriver";
import { visibleWindows, xdotool } from "./x11";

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

const snapshot = (id: string) => `window.__velmoraClient.runs.getAnalysisState().runs.get(${JSON.stringify(id)})`;
const phase = (id: string) => `${snapshot(id)}?.phase`;

function lastStoredFrame(app: Session, id: string): Promise<number | null> {
  return app.evaluate<number | null>(`(id) => window.__velmoraClient.commands.getLastFrameIndex(id)`, id);
}

interface StoredAnalysis {
  project: Project;
  frames: Pick<FrameResult, "frame_index" | "has_ball">[];
  logs: { time: string; message: string }[];
  edit: { intervals_json: string | null; source_intervals_json: string | null } | null;
  preview: string | null;
}

function readBack(app: Session, id: string): Promise<StoredAnalysis> {
  return app.evaluate<StoredAnalysis>(
    `async (id) => {
      const c = window.__velmoraClient.commands;
      const frames = (await c.getFrameResults(id)).map((f) => ({ frame_index: f.frame_index, has_ball: f.has_ball }));
      return { project: await c.getProject(id), frames, logs: JSON.parse(await c.getLogs(id)), edit: await c.getEditData(id), preview: await c.getPreview(id) };
    }`,
    id,
  );
}

/** Every sample of the 15-a-second grid up to the video's end exactly once, in order, with the
 *  ball found in most of each rally. */
function expectEveryFrameOnce(stored: StoredAnalysis, video: RallyVideo) {
  expect(stored.frames.map((f) => f.frame_index)).toEqual([...Array(stored.frames.length).keys()]);
  expect(stored.frames.length).toBeGreaterThanOrEqual(video.seconds * 15 - 1);
  expect(stored.frames.length).toBeLessThanOrEqual(video.seconds * 15 + 1);
  for (const [start, end] of video.rallies) {
    const inPlay = stored.frames.slice(start * 15, end * 15);
    expect(inPlay.filter((f) => f.has_ball).length, `ball frames in ${start}-${end} s`).toBeGreaterThan(inPlay.length / 2);
  }
}

function expectCompleted(stored: StoredAnalysis, video: RallyVideo) {
  expect(stored.project).toMatchObject({ status: "completed", progress: 100 });
  const results = JSON.parse(stored.project.results_json!) as AnalysisResults;
  expect(results.intervals).toHaveLength(video.rallies.length);
  expect(results.elapsedSeconds).toBeGreaterThan(0);
  // Over the whole track, earlier runs included: the stored rows with a ball.
  expect(results.totalDetections).toBe(stored.frames.filter((f) => f.has_ball).length);
  expect(stored.edit).toEqual(
    expect.objectContaining({ intervals_json: JSON.stringify(results.intervals), source_intervals_json: JSON.stringify(results.intervals) }),
  );
  const messages = stored.logs.map((l) => l.message);
  expect(messages).toEqual(
    expect.arrayContaining([
      "Avvio estrazione...",
      "=== Ball Tracking Analysis (Native) ===",
      "[ENGINE] selected: native (no engine test yet)",
      `Analisi completata! ${stored.frames.length} frame processati`,
    ]),
  );
  expect(messages).toContain(`Rilevamenti: ${results.totalDetections}, Intervalli: ${video.rallies.length}`);
  expect(stored.logs.every((l) => !Number.isNaN(Date.parse(l.time)))).toBe(true);
  // A JPEG preview of the run.
  expect(stored.preview).toMatch(/^\/9j\//);
  return results;
}

test.describe("analysis runs in the window", () => {
  test.setTimeout(300_000);

  test("a run of a synthetic match goes on while the window is unmapped and ends completed with everything stored", async ({ app, home }) => {
    await callOffEngineTest(app);
    const video = rallyVideo(home.dir);
    const id = await newProject(app, video);
    await app.execute(`
      window.__visibility = [];
      document.addEventListener("visibilitychange", () => window.__visibility.push(document.visibilityState));
      return null;`);
    await startRun(app, id, video.file);
    await app.waitFor(`${phase(id)} === "running"`);

    // Hidden while rows keep reaching the store.
    const windows = visibleWindows("Velmora");
    expect(windows).toHaveLength(1);
    xdotool("windowunmap", windows[0]);
    let hiddenFrom: number | null;
    let hiddenTo: number | null = null;
    try {
      await app.waitFor(`document.visibilityState === "hidden"`, 5000);
      hiddenFrom = await lastStoredFrame(app, id);
      for (let i = 0; i < 40 && (hiddenTo ?? -1) < (hiddenFrom ?? -1) + 30; i++) {
        await sleep(500);
        hiddenTo = await lastStoredFrame(app, id);
        if ((await app.execute<string>(`return ${phase(id)};`)) !== "running") break;
      }
    } finally {
      xdotool("windowmap", windows[0]);
    }
    expect(hiddenTo ?? -1, "frames stored while the window was unmapped").toBeGreaterThanOrEqual((hiddenFrom ?? -1) + 30);
    expect(await app.execute<string[]>("return window.__visibility;")).toEqual(expect.arrayContaining(["hidden"]));

    await app.waitFor(`${phase(id)} === "completed" || ${phase(id)} === "error"`, 240_000);
    const shown = await app.execute<{ phase: string; error: string | null; progress: number }>(`return ${snapshot(id)};`);
    expect(shown).toMatchObject({ phase: "completed", error: null, progress: 100 });

    const stored = await readBack(app, id);
    expectEveryFrameOnce(stored, video);
    expectCompleted(stored, video);
  });
  test("a restart of the application during a run leaves it paused, and it resumes after its last stored row", async ({ home }) => {
    // Long enough that the run is still going when the application has ended.
    const video = rallyVideo(home.dir, "partita lunga.mp4", 36, [
      [2, 6],
      [20, 26],
    ]);
    let id = "";
    await withApp(home, async (app) => {
      id = await newProject(app, video);
      await startRun(app, id, video.file);
      await app.waitFor(`(${snapshot(id)}?.progress ?? 0) >= 20`, 120_000);
      expect((await readBack(app, id)).project.status).toBe("extracting");
    });

    await withApp(home, async (app) => {
      // Nothing of the ended process's run lives on: the page's start-up recovery (whose
      // completion a second call answers) finds the project "extracting" and leaves it paused.
      await app.evaluate(`() => window.__velmoraClient.runs.recoverStaleAnalyses()`);
      const recovered = await readBack(app, id);
      expect(recovered.project.status).toBe("paused");
      expect(recovered.project.progress).toBeGreaterThanOrEqual(20);
      const last = recovered.frames.at(-1)!.frame_index;
      expect(recovered.frames.map((f) => f.frame_index)).toEqual([...Array(last + 1).keys()]);
      expect(last).toBeLessThan(video.seconds * 15 - 2);
      const shown = await app.evaluate<{ status: string; running: boolean }>(
        `({ id, status, progress }) => window.__velmoraClient.runs.resolveProjectStatus(id, status, progress)`,
        { id, status: recovered.project.status, progress: recovered.project.progress },
      );
      expect(shown).toEqual({ status: "paused", progress: recovered.project.progress, running: false });

      await startRun(app, id, video.file, recovered.project.progress);
      await app.waitFor(`${phase(id)} === "completed" || ${phase(id)} === "error"`, 240_000);
      const logs = await app.execute<string[]>(`return ${snapshot(id)}.logs.map((l) => l.message);`);
      expect(logs).toContain(`Ripresa dal frame ${last + 1}`);
      expect(logs).toContain(`Caricati ${last + 1} rilevamenti esistenti`);
      const stored = await readBack(app, id);
      expectEveryFrameOnce(stored, video);
      expectCompleted(stored, video);
    });
  });
});
