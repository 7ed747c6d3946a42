// Whether work is under way that installing an update (and restarting) would cut short: an
// analysis that runs or is pausing, or an export. Exports are counted where they are issued
// (running-exports.ts); `setExportRunning` lets a screen that knows of an export only as a flag
// hold one count of that same counter while the flag is set.
import { getAnalysisState } from "@/runs/analysis-state";
import { countExport, isExportRunning } from "@/runs/running-exports";

let releaseHeldExport: (() => void) | null = null;

export function setExportRunning(running: boolean): void {
  if (running && !releaseHeldExport) {
    void countExport(
      () =>
        new Promise<void>((resolve) => {
          releaseHeldExport = resolve;
        }),
    );
  } else if (!running && releaseHeldExport) {
    const release = releaseHeldExport;
    releaseHeldExport = null;
    release();
  }
}

export function isWorkRunning(): boolean {
  if (isExportRunning()) return true;
  for (const run of getAnalysisState().runs.values()) if (run.phase === "running" || run.phase === "pausing") return true;
  return false;
}
