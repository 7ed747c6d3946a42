import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { pauseAnalysis, startAnalysis } from "@/runs/analysis-run-manager";
import { getAnalysisState } from "@/runs/analysis-state";
import { countExport, getRunningExports } from "@/runs/running-exports";
import { drain, setUpRunManager, type RunHarness } from "@test-support/runs/run-harness";
import { isWorkRunning, setExportRunning } from "@/runs/work-running";

let h: RunHarness;
beforeEach(() => {
  h = setUpRunManager([{ id: "a", name: "Finale" }]);
});
afterEach(() => h.uninstall());

const start = () => startAnalysis("a", { videoSrc: "http://velvideo.localhost/a", roi: null, showPreview: true, logs: [], progress: 0 });

describe("isWorkRunning", () => {
  it("is true while an analysis runs or pauses and while an export runs at the same time", async () => {
    expect(isWorkRunning()).toBe(false);
    let finishExport!: () => void;
    const exporting = countExport(() => new Promise<void>((resolve) => (finishExport = resolve)));
    expect(isWorkRunning()).toBe(true);

    await start();
    await drain();
    expect(getAnalysisState().runs.get("a")?.phase).toBe("running");
    // A slow final status holds the run in "pausing".
    let release!: () => void;
    h.fake.backend.add("update_project_status", () => new Promise<null>((resolve) => (release = () => resolve(null))));
    const pause = pauseAnalysis("a");
    await drain();
    expect(getAnalysisState().runs.get("a")?.phase).toBe("pausing");
    finishExport();
    await exporting;
    expect(isWorkRunning()).toBe(true);
    release();
    await pause;
    expect(getAnalysisState().runs.get("a")?.phase).toBe("paused");
    expect(isWorkRunning()).toBe(false);
  });

  it("counts a screen's export flag as one export of the same counter", async () => {
    const before = getRunningExports();
    setExportRunning(true);
    setExportRunning(true);
    expect(getRunningExports()).toBe(before + 1);
    expect(isWorkRunning()).toBe(true);
    setExportRunning(false);
    await drain();
    expect(getRunningExports()).toBe(before);
    expect(isWorkRunning()).toBe(false);
    setExportRunning(false);
    await drain();
    expect(getRunningExports()).toBe(before);
  });
});
