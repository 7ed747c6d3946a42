// The project screens in the real window: a project made from a video chosen in the native open
// dialog (driven with real X input), its play area drawn with the real pointer, and an analysis
// run by the native engine to the editing view.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";

import { rallyVideo } from "../support/rally-video";
import { unusableVideos } from "../support/video-fixtures";
import { answerFileDialog } from "./file-dialog";
import { declineConsent, expect, test } from "./support";
import type { Session } from "./webdriver";
import { waitForWindow, xdotool } from "./x11";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A picture of the whole display, native dialogs and video frames included. */
function screenGrab(name: string): void {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-i", process.env.DISPLAY ?? ":99", "-frames:v", "1", test.info().outputPath(name)]);
}

const painted = (app: Session) => app.evaluate("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");

async function shot(app: Session, name: string): Promise<void> {
  await painted(app);
  writeFileSync(test.info().outputPath(name), await app.screenshot());
}

const textOf = (app: Session, css: string) => app.execute<string>(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? "";`);

const clickButton = (app: Session, text: string) =>
  app.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)}).click();`);

/** Where page coordinates are on the screen: the pointer is moved into the window and the page
 *  tells where it saw it. */
async function screenMapper(app: Session, windowId: string) {
  await app.execute(`window.addEventListener("pointermove", (e) => { window.__pointer = [e.clientX, e.clientY]; });`);
  const geometry = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", windowId)
      .split("\n")
      .map((l) => l.split("=")),
  );
  const probe = [Number(geometry.X) + 200, Number(geometry.Y) + 200];
  await app.execute("window.__pointer = null;");
  xdotool("mousemove", String(probe[0]), String(probe[1]));
  await app.waitFor("window.__pointer", 5000);
  const seen = await app.execute<[number, number]>("return window.__pointer;");
  return (x: number, y: number): [string, string] => [String(Math.round(probe[0] - seen[0] + x)), String(Math.round(probe[1] - seen[1] + y))];
}

interface Shown {
  roi: { x: number; y: number; width: number; height: number };
  /** Page position of a video pixel: origin and page pixels per video pixel. */
  video: { left: number; top: number; scale: number };
  /** Page position of each handle's centre, and how far that lies from its corner of the box. */
  handles: Record<string, { at: [number, number]; off: [number, number] }>;
}

const shownRoi = (app: Session) =>
  app.execute<Shown>(`
    const rect = document.querySelector("[data-slot=roi-rect]").getBoundingClientRect();
    const video = document.querySelector("[data-slot=roi-editor] video");
    const box = video.getBoundingClientRect();
    const s = video.videoWidth / box.width;
    const handles = {};
    for (const h of document.querySelectorAll("[data-handle]")) {
      const r = h.getBoundingClientRect();
      const at = [r.left + r.width / 2, r.top + r.height / 2];
      const corner = [h.dataset.handle.includes("w") ? rect.left : rect.right, h.dataset.handle.includes("n") ? rect.top : rect.bottom];
      handles[h.dataset.handle] = { at, off: [at[0] - corner[0], at[1] - corner[1]] };
    }
    return { roi: { x: (rect.left - box.left) * s, y: (rect.top - box.top) * s, width: rect.width * s, height: rect.height * s },
             video: { left: box.left, top: box.top, scale: 1 / s }, handles };`);

/** The play area once two readings a moment apart agree (a loaded machine renders late). */
async function settledRoi(app: Session) {
  let last = JSON.stringify((await shownRoi(app)).roi);
  for (let i = 0; i < 50; i++) {
    await sleep(100);
    const roi = (await shownRoi(app)).roi;
    if (JSON.stringify(roi) === last) return roi;
    last = JSON.stringify(roi);
  }
  throw new Error(`the play area kept changing: ${last}`);
}

test("a project from a video chosen in the open dialog, its play area drawn, analysed to the editing view", async ({ app, home }) => {
  test.setTimeout(300_000);
  const video = rallyVideo(home.dir);
  await declineConsent(app);
  await app.waitFor(`document.querySelector("[data-slot=no-projects]")`);
  await shot(app, "1-empty.png");

  await clickButton(app, "Scegli video");
  await waitForWindow("Apri");
  await sleep(500);
  screenGrab("2-open-dialog.png");
  await answerFileDialog("Apri", video.file);

  await app.waitFor(`document.querySelector("[data-slot=roi-rect]")`, 30_000);
  const projects = await app.evaluate<{ id: string; name: string; video_path: string }[]>("() => window.__velmoraClient.commands.getProjects()");
  expect(projects).toEqual([expect.objectContaining({ name: "Progetto senza titolo", video_path: video.file })]);
  expect(await textOf(app, "[data-slot=project-title]")).toBe("Progetto senza titolo");

  // The real pointer drags two corners onto the table's.
  const windowId = await waitForWindow("Velmora");
  const toScreen = await screenMapper(app, windowId);
  const [topLeft, , bottomRight] = video.table;
  for (const [handle, corner] of [
    ["nw", topLeft],
    ["se", bottomRight],
  ] as const) {
    const shown = await shownRoi(app);
    const { at: from, off } = shown.handles[handle];
    const to = [shown.video.left + corner.x * shown.video.scale + off[0], shown.video.top + corner.y * shown.video.scale + off[1]];
    xdotool("mousemove", ...toScreen(from[0], from[1]));
    await sleep(100);
    xdotool("mousedown", "1");
    for (let i = 1; i <= 8; i++) {
      xdotool("mousemove", ...toScreen(from[0] + ((to[0] - from[0]) * i) / 8, from[1] + ((to[1] - from[1]) * i) / 8));
      await sleep(30);
    }
    xdotool("mouseup", "1");
    await settledRoi(app);
  }
  const drawn = await settledRoi(app);
  const tolerance = 2 / (await shownRoi(app)).video.scale;
  expect(Math.abs(drawn.x - 80)).toBeLessThan(tolerance);
  expect(Math.abs(drawn.y - 100)).toBeLessThan(tolerance);
  expect(Math.abs(drawn.x + drawn.width - 560)).toBeLessThan(tolerance);
  expect(Math.abs(drawn.y + drawn.height - 300)).toBeLessThan(tolerance);
  screenGrab("3-play-area.png");

  await clickButton(app, "Analizza");
  await app.waitFor(`document.querySelector("[data-slot=analysis-progress]")`);
  await app.waitFor(`document.querySelector("[data-slot=analysis-progress][data-kind=running]")`, 60_000);
  await sleep(300);
  await shot(app, "4-progress.png");
  await app.waitFor(`document.body.textContent.includes("Timeline partita")`, 240_000);
  await app.waitFor(`document.querySelector("[data-slot=segment-list] button")`, 20_000);
  await sleep(800);
  await shot(app, "5-editing-view.png");
  screenGrab("5-editing-view-display.png");

  const [project] = await app.evaluate<{ id: string; status: string; results_json: string }[]>("() => window.__velmoraClient.commands.getProjects()");
  expect(project.status).toBe("completed");
  const poi = await app.evaluate<{ x: number; width: number }>("(id) => window.__velmoraClient.commands.getPoi(id)", project.id);
  expect(poi.x).toBeCloseTo(drawn.x, 3);
  expect(poi.width).toBeCloseTo(drawn.width, 3);
  const intervals = JSON.parse(project.results_json).intervals as { start: number; end: number }[];
  // Every rally of the video lies within a found interval.
  for (const [start, end] of video.rallies)
    expect(
      intervals.some((i) => i.start <= start + 1 && i.end >= end - 1),
      `rally ${start}-${end} in ${JSON.stringify(intervals)}`,
    ).toBe(true);
  expect(await textOf(app, "[data-slot=project-subtitle]")).toBe("Oggi · Pronto");
});

test("the project's other screens in the window: paused, its menu and dialogs, a video gone, a re-analysis", async ({ app, home }) => {
  test.setTimeout(240_000);
  const video = rallyVideo(home.dir);
  await declineConsent(app);
  const ids = await app.evaluate<{ paused: string; gone: string; done: string }>(
    `async (file, missing) => {
      const c = window.__velmoraClient.commands;
      const make = async (name, path) => {
        const p = await c.createProject(name);
        await c.updateProjectVideoPath(p.id, path);
        return p.id;
      };
      const done = await make("Finale", file);
      await c.updateProjectResults(done, JSON.stringify({ intervals: [{ start: 2, end: 6 }, { start: 10, end: 14 }], totalDetections: 90, elapsedSeconds: 12 }));
      const gone = await make("Spostato", missing);
      const paused = await make("Semifinale", file);
      return { paused, gone, done };
    }`,
    video.file,
    `${home.dir}/non-ce-piu.mp4`,
  );
  // The list loads again when a project is made from the page; here the page is reloaded.
  await app.execute("location.reload();");
  await app.waitFor(`document.querySelectorAll("[data-slot=project-row]").length === 3`);
  const select = (id: string) => app.execute(`document.querySelector('[data-project-id="${id}"]').click();`);

  await select(ids.paused);
  await app.waitFor(`document.querySelector("[data-slot=roi-rect]")`, 30_000);
  await clickButton(app, "Analizza");
  await app.waitFor(`document.querySelector("[data-slot=analysis-progress][data-kind=running]")`, 60_000);
  await clickButton(app, "Metti in pausa");
  await app.waitFor(`document.querySelector("[data-slot=analysis-progress][data-kind=paused]")`, 30_000);
  expect(await textOf(app, "[data-slot=project-subtitle]")).toBe("Oggi · Analisi in pausa");
  await shot(app, "6-paused.png");
  await app.execute(`document.querySelector('[aria-label="Impostazioni progetto"]').click();`);
  await app.waitFor(`document.querySelector("#settings-popover")`);
  await shot(app, "7-settings-menu.png");
  await app.execute(`[...document.querySelectorAll("[role=menuitem]")].find((i) => i.textContent === "Log di analisi").click();`);
  await app.waitFor(`document.querySelectorAll("[data-slot=analysis-log-row]").length > 5`);
  await shot(app, "8-log-dialog.png");
  await app.execute(`document.querySelector("[data-slot=analysis-log-dialog] [data-slot=dialog-close]").click();`);
  await app.waitFor(`!document.querySelector("[data-slot=analysis-log-dialog]")`);
  await app.execute(`document.querySelector('[aria-label="Impostazioni progetto"]').click();`);
  await app.waitFor(`document.querySelector("#settings-popover")`);
  await app.execute(`[...document.querySelectorAll("[role=menuitem]")].find((i) => i.textContent === "Rinomina").click();`);
  await app.waitFor(`document.querySelector("[data-slot=rename-project-dialog] input")`);
  await shot(app, "9-rename-dialog.png");
  await app.execute(`document.querySelector("[data-slot=rename-project-dialog] [data-slot=dialog-close]").click();`);
  await app.waitFor(`!document.querySelector("[data-slot=rename-project-dialog]")`);

  await select(ids.gone);
  await app.waitFor(`document.body.textContent.includes("Il video non è più disponibile")`, 30_000);
  await shot(app, "10-video-gone.png");

  await select(ids.done);
  await app.waitFor(`document.body.textContent.includes("Timeline partita")`, 30_000);
  await app.execute(`document.querySelector('[aria-label="Impostazioni progetto"]').click();`);
  await app.waitFor(`document.querySelector("#settings-popover")`);
  await app.execute(`[...document.querySelectorAll("[role=menuitem]")].find((i) => i.textContent === "Rianalizza").click();`);
  await app.waitFor(`document.querySelector("[data-slot=reanalyze-dialog]")`);
  await shot(app, "11-reanalyze-dialog.png");
  await clickButton(app, "Ri-analizza");
  await app.waitFor(`document.querySelector("[data-slot=roi-rect]")`, 30_000);
  const project = await app.evaluate<{ status: string; results_json: string | null }>("(id) => window.__velmoraClient.commands.getProject(id)", ids.done);
  expect(project).toMatchObject({ status: "idle", results_json: null });
  await painted(app);
  // The web view's own pictures leave out what lies over a video: the display's is taken.
  screenGrab("12-after-reanalysis.png");
});

test("a file that cannot be used shows its message alone, and the header does not call the project ready", async ({ app, home }) => {
  const { noise, cut } = unusableVideos(home.dir);
  await declineConsent(app);
  const ids = await app.evaluate<string[]>(
    `async (files) => {
      const c = window.__velmoraClient.commands;
      const ids = [];
      for (const [name, file] of files) {
        const p = await c.createProject(name);
        await c.updateProjectVideoPath(p.id, file);
        ids.push(p.id);
      }
      return ids;
    }`,
    [
      ["Byte a caso", noise],
      ["Troncata", cut],
    ],
  );
  await app.execute("location.reload();");
  await app.waitFor(`document.querySelectorAll("[data-slot=project-row]").length === 2`);
  for (const [i, id] of ids.entries()) {
    await app.execute(`document.querySelector('[data-project-id="${id}"]').click();`);
    await app.waitFor(
      `document.querySelector("[data-slot=error-box]")?.textContent === "Questo file non si può usare come video. Formati supportati: MP4, MOV, WebM."`,
      30_000,
    );
    await sleep(500);
    expect(await app.execute<boolean>(`return document.body.innerText.includes("Caricamento video...");`)).toBe(false);
    expect(await textOf(app, "[data-slot=project-subtitle]")).toContain("Da configurare");
    screenGrab(`unusable-${i === 0 ? "noise" : "truncated"}.png`);
  }
});
