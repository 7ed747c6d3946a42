// The export's texts: the default file name, the progress titles, the reveal action's label and
// the file name shown in the outcome.

import type { ExportProgress } from "@/bridge/types/export";

export type ExportVariant = "full" | "selection";

const UNSAFE_NAME_CHARACTERS = /[\\/:*?"<>|]/g;
const two = (n: number) => String(n).padStart(2, "0");

/** Local year, month, day, hour and minute written together: 202612150905. */
export function exportStamp(now: Date): string {
  return `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}${two(now.getHours())}${two(now.getMinutes())}`;
}

/** The proposed name: the project name made safe for a file name, the variant's joint, the stamp. */
export function buildExportFileName(projectName: string, variant: ExportVariant, now: Date): string {
  const base = projectName.replace(UNSAFE_NAME_CHARACTERS, "-").replace(/\s+/g, " ").trim() || "export";
  return `${base}${variant === "full" ? "-" : "-segmenti-"}${exportStamp(now)}.mp4`;
}

const STAGE_TITLES: Record<string, string> = {
  probe: "Analisi del video sorgente...",
  extract: "Taglio degli intervalli...",
  concat: "Concatenazione dei segmenti...",
  encode: "Codifica del video...",
  saving: "Salvataggio nel Rullino...",
  done: "Esportazione completata",
};

export function exportStageTitle(stage: string): string {
  return Object.hasOwn(STAGE_TITLES, stage) ? STAGE_TITLES[stage] : "Esportazione in corso...";
}

/** The percent to show (0..100), or null when the record does not know it. */
export function exportPercent(progress: ExportProgress | null): number | null {
  const fraction = progress?.percent;
  if (typeof fraction !== "number" || !Number.isFinite(fraction)) return null;
  return Math.min(100, Math.max(0, fraction * 100));
}

/** The label of the action that shows the exported file in its folder. */
export function revealLabel(userAgent: string): string {
  if (/mac/i.test(userAgent)) return "Mostra nel Finder";
  if (/win/i.test(userAgent)) return "Mostra in Esplora risorse";
  return "Mostra nella cartella";
}

/** The part of a path after its last "/" or "\" (the whole path when that part is empty). */
export function exportedFileName(outputPath: string): string {
  const name = outputPath.slice(Math.max(outputPath.lastIndexOf("/"), outputPath.lastIndexOf("\\")) + 1);
  return name === "" ? outputPath : name;
}
