// Helpers of the project screens' browser tests: a page with the mock bridge, an answered consent
// question and the engine test's record, the native open dialog answered with a path, and the
// frame number of a stored image of a frame-code video.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";

import type { Page } from "@playwright/test";

import type { ProjectSeed } from "../../test-support/fake";
import { FRAME_CODE } from "./frame-code-video";
import { installMockBridge } from "./mock-bridge";
import { openApp } from "./test";

const KEY = "cpu|linux|x86_64|model 4096 1767225600|app 0.1.0";

/** A stored engine test that recommends the native engine, made for the current key. */
const RECORD = {
  testedAt: "2026-12-15T05:36:00.000Z",
  native: { available: true, throughput: 24.56, label: "CPU", sessions: 2 },
  webview: { available: false, reason: "WebGPU non disponibile" },
  recommended: "native",
  userChoice: null,
  key: KEY,
};

/** A workspace file of a seeded project ("preview.png", "thumb.jpg", "logs.json"). */
export interface SeedFile {
  projectId: string;
  name: string;
  content: string;
}

/** The page with these projects and files; `beforeOpen` adds init scripts of its own. */
export async function openProjects(
  page: Page,
  projects: ProjectSeed[] = [],
  files: SeedFile[] = [],
  beforeOpen: () => Promise<void> = async () => {},
): Promise<void> {
  await installMockBridge(page, { projects, engineKey: KEY, engineRecord: RECORD });
  await page.addInitScript((seeded) => {
    localStorage.setItem("velmora.analyticsConsent", "denied");
    for (const f of seeded) window.__velmoraMock!.store.setFile(f.projectId, f.name, f.content);
  }, files);
  await beforeOpen();
  await openApp(page);
}

/** A JPEG of one colour (the size of a stored frame), as Base64. */
export function jpegOfColour(dir: string, colour: string, size = "320x180"): string {
  const file = path.join(dir, `colour-${colour}-${size}.jpg`);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=${colour}:s=${size}`, "-frames:v", "1", file]);
  return readFileSync(file).toString("base64");
}

/** Every later open dialog answers this path (null: cancelled). */
export async function answerOpenDialog(page: Page, path: string | null): Promise<void> {
  await page.evaluate((answer) => {
    window.__velmoraMock!.desktop.openPath = answer;
  }, path);
}

export interface StoredImage {
  /** The frame number of a frame-code video's frame, read from its block band. */
  frame: number;
  /** Mean brightness, 0..255. */
  brightness: number;
}

/** What a stored image (Base64 JPEG) of a project shows, or null without one. */
export function storedImage(page: Page, projectId: string, file: "preview.png" | "thumb.jpg"): Promise<StoredImage | null> {
  return page.evaluate(
    async ({ projectId, file, code }) => {
      const base64 = window.__velmoraMock!.store.file(projectId, file);
      if (!base64) return null;
      const image = new Image();
      image.src = `data:image/jpeg;base64,${base64}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const g = canvas.getContext("2d", { willReadFrequently: true })!;
      g.drawImage(image, 0, 0);
      const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
      let sum = 0;
      for (let i = 0; i < data.length; i += 4) sum += (data[i] + data[i + 1] + data[i + 2]) / 3;
      // The band read at the frame-code video's own size.
      g.drawImage(image, 0, 0, code.width, code.height);
      let frame = 0;
      for (let k = 0; k < code.bits; k++) {
        const [luma] = g.getImageData(k * code.blockWidth + code.blockWidth / 2, (code.bandTop + code.height) / 2, 1, 1).data;
        if (luma > 128) frame |= 1 << k;
      }
      return { frame, brightness: sum / (data.length / 4) };
    },
    { projectId, file, code: FRAME_CODE },
  );
}
