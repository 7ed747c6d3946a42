// A new user's whole path in the real window, under a window manager: a project of a synthetic
// match chosen through the open dialog, the play area drawn around the table with the mouse, the
// analysis with the native engine, one interval edited, a restart, and the export of the kept
// intervals through the save dialog. The pictures it takes on the way are the README's
// (scripts/screenshots writes them into docs/screenshots).
import path from "node:path";

import { judgeRallies, rallyLine } from "../../test-support/rally-quality/rally-verdict";
import type { VideoInterval } from "../../src/bridge/types/store";
import { matchVideo, type MatchVideo, type Rect } from "../support/match-video";
import { readExportPictures } from "../support/export-pictures";
import { exportTolerance, keptSeconds, probeDuration } from "../support/media-probe";
import { answerFileDialog } from "./file-dialog";
import { declineConsent, expect, press, test, withApp, withWindowManager } from "./support";
import type { Session } from "./webdriver";
import { brightnessAt, painted, windowShot } from "./window-shot";

const PROJECT_NAME = "Finale di club";
/** How far the end of the second interval is moved back, seconds. */
const EDIT_SEC = 2;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const log = (line: string) => console.log(`[whole-path] ${line}`);

/** The README's pictures when scripts/screenshots runs the test, else the test's output folder. */
const shotDir = () => process.env.VELMORA_SCREENSHOTS ?? test.info().outputDir;

interface Point {
  x: number;
  y: number;
}

const centre = (r: DOMRect): Point => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });

/** A drag in three steps, so that the page sees a move between press and release. */
const dragBy = (app: Session, from: Point, dx: number, dy: number) =>
  app.drag([from, { x: from.x + dx / 2, y: from.y + dy / 2 }, { x: from.x + dx, y: from.y + dy }]);

const box = (app: Session, css: string) => app.execute<DOMRect>(`return document.querySelector(arguments[0]).getBoundingClientRect().toJSON();`, css);

/** Moves the play-area rectangle's corners onto `area` (source pixels) with the mouse. */
async function drawPlayArea(app: Session, video: MatchVideo, area: Rect): Promise<void> {
  await app.waitFor(`document.querySelector("[data-slot=roi-handle]")`, 60_000);
  const shown = await box(app, "[data-slot=roi-editor] video");
  const toView = (x: number, y: number): Point => ({
    x: shown.left + (x * shown.width) / video.width,
    y: shown.top + (y * shown.height) / video.height,
  });
  const topLeft = toView(area.x, area.y);
  let rect = await box(app, "[data-slot=roi-rect]");
  await dragBy(app, centre(await box(app, "[data-handle=nw]")), topLeft.x - rect.left, topLeft.y - rect.top);
  const bottomRight = toView(area.x + area.width, area.y + area.height);
  rect = await box(app, "[data-slot=roi-rect]");
  await dragBy(app, centre(await box(app, "[data-handle=se]")), bottomRight.x - rect.right, bottomRight.y - rect.bottom);
}

interface Stored {
  status: string;
  poi: Rect | null;
  /** The analysis's intervals. */
  results: VideoInterval[];
  /** The editor's source and kept lists. */
  source: VideoInterval[];
  kept: VideoInterval[];
}

async function stored(app: Session, id: string): Promise<Stored> {
  const s = await app.evaluate<{
    status: string;
    poi: Rect | null;
    results: string | null;
    edit: { intervals_json: string; source_intervals_json: string } | null;
  }>(
    `async (id) => {
      const c = window.__velmoraClient.commands;
      const p = await c.getProject(id);
      return { status: p.status, poi: await c.getPoi(id), results: p.results_json, edit: await c.getEditData(id) };
    }`,
    id,
  );
  return {
    status: s.status,
    poi: s.poi,
    results: s.results ? JSON.parse(s.results).intervals : [],
    source: s.edit ? JSON.parse(s.edit.source_intervals_json) : [],
    kept: s.edit ? JSON.parse(s.edit.intervals_json) : [],
  };
}

const logLines = (app: Session, id: string) =>
  app.evaluate<string[]>(`async (id) => JSON.parse((await window.__velmoraClient.commands.getLogs(id)) ?? "[]").map((l) => l.message)`, id);

const rowTexts = (app: Session) => app.execute<string[]>(`return [...document.querySelectorAll("[data-slot=segment-list] button")].map((b) => b.textContent);`);

/** Whether a toast with that text is shown. */
const toastShown = (text: string) => `[...document.querySelectorAll("[data-sonner-toast]")].some((t) => t.textContent.includes(${JSON.stringify(text)}))`;

/** Closes the model-preparation card, which would cover the window's lower corner in a picture. */
const closePreparationCard = (app: Session) => app.execute(`document.querySelector("[data-slot=model-preparation-toast] button[aria-label=Chiudi]")?.click();`);

/** Waits until a video shows its frame at the current time. */
const frameShown = (app: Session, css: string) =>
  app.waitFor(`(() => { const v = document.querySelector(${JSON.stringify(css)}); return v && !v.seeking && v.readyState >= 2; })()`, 30_000);

/** How bright the table looks on the display; a video not painted shows the darker box. */
const TABLE_BRIGHTNESS = 30;

/** Under Xvfb's software rendering WebKitGTK can leave a paused video unpainted after its first
 *  seeks, though its frame callbacks fire. Before a picture of a player, the video is moved on by
 *  a frame until the display shows the table; pictures for the README must show it. */
async function playerPainted(app: Session, css: string, video: MatchVideo): Promise<void> {
  const spot = { x: video.table.x + video.table.width / 4, y: video.table.y + video.table.height / 2 };
  for (let attempt = 0; attempt < 6; attempt++) {
    await frameShown(app, css);
    await painted(app);
    const at = await app.execute<Point>(
      `const v = document.querySelector(arguments[0]); const r = v.getBoundingClientRect();
       const s = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
       return { x: r.left + (r.width - v.videoWidth * s) / 2 + arguments[1] * s, y: r.top + (r.height - v.videoHeight * s) / 2 + arguments[2] * s };`,
      css,
      spot.x,
      spot.y,
    );
    if (brightnessAt(at) > TABLE_BRIGHTNESS) return;
    await app.execute(`const v = document.querySelector(arguments[0]); v.currentTime = v.currentTime + arguments[1];`, css, 1 / video.fps);
    await sleep(500);
  }
  if (process.env.VELMORA_SCREENSHOTS) throw new Error(`the video of ${css} is not painted`);
  log(`the video of ${css} is not painted; its picture shows it black`);
}

/** Moves the end of interval `index` on the editor's timeline by `seconds` with the mouse. */
async function dragIntervalEnd(app: Session, index: number, seconds: number, interval: VideoInterval): Promise<void> {
  const item = `[data-interval-box][data-index="${index}"]`;
  const pixelsPerSecond = (await box(app, item)).width / (interval.end - interval.start);
  await dragBy(app, centre(await box(app, `${item} [data-resize-handle=end]`)), seconds * pixelsPerSecond, 0);
}

const savedBadge = `document.querySelector("[data-slot=save-badge]")?.textContent === "Salvato"`;

const editorShown = (app: Session) =>
  app.waitFor(
    `(() => { const v = document.querySelector("[data-slot=editing-view] video");
              return v && v.duration > 0 && document.querySelectorAll("[data-slot=segment-list] button").length > 0; })()`,
    60_000,
  );

test.describe("the whole application", () => {
  withWindowManager();

  test("takes a match from a new project to an MP4 of its kept rallies, across a restart", async ({ home }) => {
    test.setTimeout(10 * 60_000);
    const video = matchVideo(home.dir);
    const target = path.join(home.dir, "home", `${PROJECT_NAME} - rally.mp4`);

    const { id, edited, rows } = await withApp(home, async (app) => {
      await declineConsent(app);
      await closePreparationCard(app);

      // A new project, renamed, with the match chosen through the open dialog.
      await press(app, "Nuovo progetto");
      await app.waitFor(`document.querySelector("[data-slot=video-choice]")`);
      const id = await app.execute<string>(`return document.querySelector("[data-slot=project-row][aria-current=true]").dataset.projectId;`);
      await app.click("[data-slot=project-title]");
      await app.waitFor(`document.querySelector("[data-slot=project-title-input]")`);
      await app.type("[data-slot=project-title-input]", `\uE009a\uE009${PROJECT_NAME}\uE007`);
      await app.waitFor(`document.querySelector("[data-slot=project-title]")?.textContent === ${JSON.stringify(PROJECT_NAME)}`);
      await press(app, "Scegli video");
      await answerFileDialog("Apri", video.file);

      // The play area around the table and the ball's flights over it.
      await drawPlayArea(app, video, video.playArea);
      await frameShown(app, "[data-slot=roi-editor] video");
      await windowShot(app, shotDir(), "play-area");
      await press(app, "Analizza");

      // The analysis with the native engine, until the editor shows its intervals.
      await app.waitFor(`Number(document.querySelector("[data-slot=analysis-percent]")?.textContent.replace("%", "")) >= 40`, 300_000);
      await windowShot(app, shotDir(), "analysis-progress");
      await editorShown(app);
      const analysed = await stored(app, id);
      expect(analysed.status).toBe("completed");
      for (const key of ["x", "y", "width", "height"] as const) {
        expect(Math.abs(analysed.poi![key] - video.playArea[key]), `play area ${key}`).toBeLessThanOrEqual(2);
      }
      expect(await logLines(app, id)).toEqual(
        expect.arrayContaining(["=== Ball Tracking Analysis (Native) ===", "[ENGINE] selected: native (no engine test yet)"]),
      );
      const verdict = judgeRallies(video.rallies, analysed.results);
      log(rallyLine(video.rallies, analysed.results, verdict));
      expect(verdict.faults).toEqual([]);
      expect(analysed.source).toEqual(analysed.results);
      expect(await rowTexts(app)).toHaveLength(video.rallies.length);

      // One interval edited, once the editor shows its first frame, as a user sees it before
      // reaching for the timeline: the second one ends earlier; the others stay as found.
      await frameShown(app, "[data-slot=editing-view] video");
      await dragIntervalEnd(app, 1, -EDIT_SEC, analysed.results[1]);
      await app.waitFor(savedBadge);
      const edited = await stored(app, id);
      const [first, second, third] = analysed.results;
      expect(edited.kept).toEqual([first, { start: second.start, end: expect.closeTo(second.end - EDIT_SEC, 0) }, third]);
      expect(edited.source).toEqual(analysed.results);
      // The edited rally looked at again from its start.
      await app.execute(`document.querySelectorAll("[data-slot=segment-list] button")[1].click();`);
      await app.waitFor(`Math.abs(document.querySelector("[data-slot=editing-view] video").currentTime - ${second.start}) < 0.1`);
      await playerPainted(app, "[data-slot=editing-view] video", video);
      await windowShot(app, shotDir(), "editor");
      return { id, edited, rows: await rowTexts(app) };
    });

    // After a restart the project, its intervals and the edit are all there; then the export.
    await withApp(home, async (app) => {
      await closePreparationCard(app);
      await app.waitFor(`document.querySelector("[data-slot=project-row][data-project-id='${id}'] img")`, 30_000);
      await windowShot(app, shotDir(), "project-list");
      expect(await stored(app, id)).toEqual(edited);
      await app.click(`[data-slot=project-row][data-project-id='${id}']`);
      await editorShown(app);
      expect(await rowTexts(app)).toEqual(rows);

      await press(app, "Esporta");
      await answerFileDialog("Salva", target);
      await app.waitFor(toastShown("Esportazione completata"), 300_000);
      await playerPainted(app, "[data-slot=editing-view] video", video);
      await windowShot(app, shotDir(), "export");
      const kept = keptSeconds(edited.kept);
      const exported = probeDuration(target);
      log(`export: ${exported.toFixed(3)} s exported against ${kept.toFixed(3)} s kept in ${edited.kept.length} intervals`);
      expect(Math.abs(exported - kept)).toBeLessThanOrEqual(exportTolerance(edited.kept.length, video.fps));
      // The pictures are the source's: every interval's first, middle and last frame against the
      // source's frame of that time, no flat grey frame, and no pause at the joins.
      const pictures = readExportPictures(video.file, target, edited.kept, video.fps, video.width, video.height);
      log(
        `export pictures: ${pictures.frames} frames of ${pictures.keptFrames} kept, lowest PSNR ${pictures.lowestPsnr.toFixed(1)} dB ` +
          `(frame ${pictures.lowestAt}), ${pictures.greyFrames} flat grey, widest step ${pictures.widestStep.toFixed(2)} frames`,
      );
      expect(pictures.frames).toBe(pictures.keptFrames);
      expect(pictures.lowestPsnr).toBeGreaterThanOrEqual(35);
      expect(pictures.greyFrames).toBe(0);
      expect(pictures.widestStep).toBeLessThanOrEqual(1.5);
    });
  });
});
