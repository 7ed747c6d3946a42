import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";

import type { Interval } from "../../src/editor/interval-list";
import { FRAME_CODE, makeFrameCodeVideo } from "../support/frame-code-video";
import { probeDuration } from "../support/media-probe";
import { makeVideo } from "../support/video-fixtures";
import { completedProject, declineConsent, expect, press, startApp, test, type AppHome } from "./support";
import type { Session } from "./webdriver";
import { painted } from "./window-shot";
import { waitForWindow, xdotool } from "./x11";

const ANALYSIS: Interval[] = [
  { start: 0.5, end: 1.5 },
  { start: 2.5, end: 4 },
  { start: 5, end: 5.8 },
];

/** The project's results as its analysis left them. */
const RESULTS = { intervals: ANALYSIS, totalDetections: 50, elapsedSeconds: 4 };

/** Mounts the editing view of a stored project and waits until its video and list are shown. */
async function openEditor(app: Session, id: string): Promise<void> {
  await app.evaluate(
    `async (id) => {
      const p = await window.__velmoraClient.commands.getProject(id);
      await window.__velmoraClient.mountEditingView({
        projectId: p.id, projectName: p.name, projectVideoPath: p.video_path, projectResultsJson: p.results_json,
      });
    }`,
    id,
  );
  await app.waitFor(
    `(() => { const v = document.querySelector("[data-slot=automation-screen] video");
               return v && v.duration > 0 && document.querySelectorAll("[data-slot=segment-list] button").length > 0; })()`,
  );
}

/** Activates a row of the segment list (the playhead goes to its start). */
async function clickRow(app: Session, index: number): Promise<void> {
  await app.execute(`document.querySelectorAll("[data-slot=segment-list] button")[arguments[0]].click();`, index);
}

const rowCount = (app: Session) => app.execute<number>(`return document.querySelectorAll("[data-slot=segment-list] button").length;`);

function storedEdit(app: Session, id: string) {
  return app.evaluate<{ intervals_json: string; source_intervals_json: string } | null>(`(id) => window.__velmoraClient.commands.getEditData(id)`, id);
}

async function restartedEditor(home: AppHome, id: string) {
  const again = await startApp(home);
  await openEditor(again.app, id);
  return again;
}

test("an edit survives a restart, also when the window closes right after it", async ({ home }) => {
  const video = makeVideo(home.dir, "partita.mp4", { seconds: 6 });
  const first = await startApp(home);
  let id: string;
  try {
    await declineConsent(first.app);
    id = await completedProject(first.app, video, "Finale", RESULTS);
    await openEditor(first.app, id);
    expect(await rowCount(first.app)).toBe(3);
    // Delete the second interval and wait for its save.
    await clickRow(first.app, 1);
    await press(first.app, "Elimina");
    await first.app.waitFor(`document.querySelector("[data-slot=save-badge]")?.textContent === "Salvato"`);
    await painted(first.app);
    screenGrab(test.info().outputPath("editing-view-window.png"));
  } finally {
    await first.stop();
  }

  const second = await restartedEditor(home, id);
  try {
    expect(await rowCount(second.app)).toBe(2);
    expect(JSON.parse((await storedEdit(second.app, id))!.intervals_json)).toEqual([ANALYSIS[0], ANALYSIS[2]]);
    // Delete one more and close the window at once, before the save is due.
    await clickRow(second.app, 0);
    await press(second.app, "Elimina");
    await second.app.execute(`window.__velmoraClient.commands && window.__velmora.invoke("close_window");`);
  } finally {
    await second.stop();
  }

  const third = await restartedEditor(home, id);
  try {
    expect(JSON.parse((await storedEdit(third.app, id))!.intervals_json)).toEqual([ANALYSIS[2]]);
    expect(await rowCount(third.app)).toBe(1);
  } finally {
    await third.stop();
  }
});

/** A picture of the whole X display, as a user sees it: the native dialogs and the video's
 *  frames are not part of the web view's own screenshots. */
function screenGrab(file: string): void {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-i", process.env.DISPLAY ?? ":99", "-frames:v", "1", file]);
}

test("the export of two kept intervals through the save dialog gives an MP4 of their total length", async ({ app, home }) => {
  const video = makeVideo(home.dir, "partita.mp4", { seconds: 6 });
  await declineConsent(app);
  const id = await completedProject(app, video, "Finale: A/B", RESULTS);
  await openEditor(app, id);
  // Keep two intervals, 1 s and 1.5 s long.
  await clickRow(app, 2);
  await press(app, "Elimina");
  await app.waitFor(`document.querySelectorAll("[data-slot=segment-list] button").length === 2`);

  // A file of the completed name is there already: the dialog asks before replacing it.
  const target = path.join(home.dir, "home", "Finale");
  writeFileSync(`${target}.mp4`, "old");
  await press(app, "Esporta");
  const dialog = await waitForWindow("Salva");
  await new Promise((r) => setTimeout(r, 300));
  screenGrab(test.info().outputPath("save-dialog.png"));
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "20", target);
  xdotool("key", "Return");
  const confirm = await waitForWindow("Sostituisci file");
  await new Promise((r) => setTimeout(r, 300));
  screenGrab(test.info().outputPath("replace-question.png"));
  xdotool("windowfocus", "--sync", confirm);
  xdotool("key", "alt+s");

  await app.waitFor(`document.querySelector("[data-sonner-toast]")?.textContent.includes("Esportazione completata")`, 120_000);
  const toast = await app.execute<string>(`return document.querySelector("[data-sonner-toast]").textContent;`);
  expect(toast).toContain("Finale.mp4");
  expect(toast).toContain("Mostra nella cartella");
  await painted(app);
  screenGrab(test.info().outputPath("export-done-window.png"));
  expect(existsSync(`${target}.mp4`)).toBe(true);
  expect(probeDuration(`${target}.mp4`)).toBeCloseTo(2.5, 1);
});

/** The frame number the player's video shows, read from its picture's block code. */
function shownFrame(app: Session): Promise<number> {
  return app.evaluate<number>(
    `({ width, height, bandTop, blockWidth, bits }) => {
      const video = document.querySelector("[data-slot=automation-screen] video");
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const g = canvas.getContext("2d", { willReadFrequently: true });
      g.drawImage(video, 0, 0, width, height);
      let n = 0;
      for (let k = 0; k < bits; k++) if (g.getImageData(k * blockWidth + blockWidth / 2, (bandTop + height) / 2, 1, 1).data[0] > 128) n |= 1 << k;
      return n;
    }`,
    FRAME_CODE,
  );
}

/** Waits until no seek is in flight and the element has the frame of its current time. */
const seekDone = (app: Session) =>
  app.waitFor(`(() => { const v = document.querySelector("[data-slot=automation-screen] video"); return !v.seeking && v.readyState >= 2; })()`);

/** The shown frame once the picture has settled: the same frame read twice 250 ms apart (just
 *  after a pause WebKit's picture can still show a frame decoded ahead for a moment). */
async function settledFrame(app: Session): Promise<number> {
  let last = await shownFrame(app);
  for (;;) {
    await new Promise((r) => setTimeout(r, 250));
    const now = await shownFrame(app);
    if (now === last) return now;
    last = now;
  }
}

const playerTime = (app: Session) => app.execute<number>(`return document.querySelector("[data-slot=automation-screen] video").currentTime;`);

const LEFT = "\uE012";
const RIGHT = "\uE014";

/** Five presses of Right, then five of Left, each read back from the picture: n+1..n+5, then back to n. */
async function stepFive(app: Session, label: string): Promise<void> {
  await seekDone(app);
  const n = await settledFrame(app);
  const seen: number[] = [];
  const times: string[] = [];
  for (const key of [RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, LEFT, LEFT, LEFT, LEFT, LEFT]) {
    await app.pressKey(key);
    await seekDone(app);
    seen.push(await settledFrame(app));
    times.push((await playerTime(app)).toFixed(3));
  }
  console.log(`[frame-steps] ${label}: from frame ${n}: frames ${seen.join(" ")}; times ${times.join(" ")}`);
  expect(seen).toEqual([1, 2, 3, 4, 5, 4, 3, 2, 1, 0].map((d) => n + d));
}

test.describe("frame steps", () => {
  // Now and then (about one run in six) WebKitGTK keeps showing the frame it decoded ahead of the
  // paused position after the pause's seek, so the first step after playing shows no new frame.
  // The test asserts every press strictly and is run once more when that happens.
  test.describe.configure({ retries: 1 });

  test("Left and Right step one frame each way, before any playback and after playing for a second", async ({ app, home }) => {
    const video = makeFrameCodeVideo(home.dir, "codice.mp4", 12, 25);
    await declineConsent(app);
    const id = await completedProject(app, video.file, "Fotogrammi", RESULTS);
    await openEditor(app, id);
    // The editor puts the playhead on the first interval (0.5 s) without playing.
    await app.waitFor(`Math.abs(document.querySelector("[data-slot=automation-screen] video").currentTime - 0.5) < 0.01`);
    await stepFive(app, "paused, before any playback");

    await press(app, "Riproduci video");
    await new Promise((r) => setTimeout(r, 1000));
    await press(app, "Metti in pausa");
    await stepFive(app, "after playing for a second");
  });
});
