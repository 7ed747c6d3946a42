import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";

import type { Interval } from "../../src/editor/interval-list";
import { probeDuration } from "../support/media-probe";
import { makeVideo } from "../support/video-fixtures";
import { declineConsent, expect, press, startApp, test, type AppHome } from "./support";
import type { Session } from "./webdriver";
import { painted } from "./window-shot";
import { waitForWindow, xdotool } from "./x11";

const ANALYSIS: Interval[] = [
  { start: 0.5, end: 1.5 },
  { start: 2.5, end: 4 },
  { start: 5, end: 5.8 },
];

/** Creates a completed project of the video, as the analysis leaves it; answers its id. */
async function completedProject(app: Session, video: string, name: string): Promise<string> {
  return app.evaluate<string>(
    `async (video, name, results) => {
      const c = window.__velmoraClient.commands;
      const project = await c.createProject(name);
      await c.updateProjectVideoPath(project.id, video);
      await c.updateProjectResults(project.id, results);
      return project.id;
    }`,
    video,
    name,
    JSON.stringify({ intervals: ANALYSIS, totalDetections: 50, elapsedSeconds: 4 }),
  );
}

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
    id = await completedProject(first.app, video, "Finale");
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
  const id = await completedProject(app, video, "Finale: A/B");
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
