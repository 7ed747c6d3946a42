import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import * as commands from "@/bridge/commands";
import { listenExportProgress } from "@/bridge/events";
import { installFakeShell, type FakeShell } from "@test-support/fake";
import { NOT_IN_SHELL } from "@/bridge/shell";

// Every wrapper with sample arguments, the command it calls and the arguments it sends.
const WRAPPERS: Array<[keyof typeof commands, unknown[], string, Record<string, unknown>]> = [
  ["getProjects", [], "get_projects", {}],
  ["getProject", ["p1"], "get_project", { id: "p1" }],
  ["createProject", ["Finale"], "create_project", { name: "Finale" }],
  ["updateProjectName", ["p1", "Semifinale"], "update_project_name", { id: "p1", name: "Semifinale" }],
  ["updateProjectStatus", ["p1", "analyzing", 0.5], "update_project_status", { id: "p1", status: "analyzing", progress: 0.5 }],
  ["updateProjectVideoPath", ["p1", "/v.mp4"], "update_project_video_path", { id: "p1", videoPath: "/v.mp4" }],
  ["importVideo", ["p1", "/v.mp4"], "import_video", { projectId: "p1", path: "/v.mp4" }],
  ["updateProjectResults", ["p1", "{}"], "update_project_results", { id: "p1", resultsJson: "{}" }],
  ["deleteProject", ["p1"], "delete_project", { id: "p1" }],
  ["resetProjectAnalysis", ["p1"], "reset_project_analysis", { projectId: "p1" }],
  ["savePoi", ["p1", 1, 2, 3, 4], "save_poi", { id: "p1", x: 1, y: 2, width: 3, height: 4 }],
  ["getPoi", ["p1"], "get_poi", { id: "p1" }],
  [
    "saveFrameResults",
    ["p1", [{ frameIndex: 0, timestamp: 0, hasBall: false, conf: null, posX: null, posY: null }]],
    "save_frame_results",
    { projectId: "p1", rows: [{ frameIndex: 0, timestamp: 0, hasBall: false, conf: null, posX: null, posY: null }] },
  ],
  ["getFrameResults", ["p1"], "get_frame_results", { projectId: "p1" }],
  ["getLastFrameIndex", ["p1"], "get_last_frame_index", { projectId: "p1" }],
  ["saveLogs", ["p1", "[]"], "save_logs", { projectId: "p1", logsJson: "[]" }],
  ["getLogs", ["p1"], "get_logs", { projectId: "p1" }],
  ["saveTiming", ["p1", 12.5], "save_timing", { projectId: "p1", elapsedSecs: 12.5 }],
  ["getTiming", ["p1"], "get_timing", { projectId: "p1" }],
  ["savePreview", ["p1", "AAAA"], "save_preview", { projectId: "p1", previewB64: "AAAA" }],
  ["getPreview", ["p1"], "get_preview", { projectId: "p1" }],
  ["getEditData", ["p1"], "get_edit_data", { projectId: "p1" }],
  ["saveEditIntervals", ["p1", "[]"], "save_edit_intervals", { projectId: "p1", intervalsJson: "[]" }],
  ["initEditSource", ["p1", "[]"], "init_edit_source", { projectId: "p1", intervalsJson: "[]" }],
  ["exportTrimmedVideo", ["p1", "/out.mp4", [0, 2]], "export_trimmed_video", { projectId: "p1", outputPath: "/out.mp4", selectedIndices: [0, 2] }],
  ["saveThumbnail", ["p1", "AAAA"], "save_thumbnail", { projectId: "p1", thumbnailB64: "AAAA" }],
  ["getThumbnail", ["p1"], "get_thumbnail", { projectId: "p1" }],
];

const call = (name: keyof typeof commands, args: unknown[]) => (commands[name] as (...a: unknown[]) => Promise<unknown>)(...args);

describe("the command client outside the application", () => {
  it.each(WRAPPERS)("%s fails after the [DB] warning", async (name, args, command) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(call(name, args)).rejects.toThrow(NOT_IN_SHELL);
    expect(warn).toHaveBeenCalledWith(`[DB] invoke(${command}) failed:`, expect.any(Error));
  });
});

describe("the command client in the application", () => {
  let fake: FakeShell;
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fake = installFakeShell();
    fake.backend.add("export_trimmed_video", () => ({ outputPath: "/out.mp4", totalSeconds: 3 }));
  });
  afterEach(() => fake.uninstall());

  it.each(WRAPPERS)("%s calls %s with its camelCase keys", async (name, args, command, sent) => {
    await call(name, args).catch(() => {});
    expect(fake.backend.calls).toEqual([{ cmd: command, args: sent }]);
  });

  it("makes no call for an empty batch of frame rows and answers nothing", async () => {
    await expect(commands.saveFrameResults("p1", [])).resolves.toBeUndefined();
    expect(fake.backend.calls).toEqual([]);
  });

  it("sends null indices when an export names none", async () => {
    await commands.exportTrimmedVideo("p1", "/out.mp4");
    expect(fake.backend.callsOf("export_trimmed_video")).toEqual([{ projectId: "p1", outputPath: "/out.mp4", selectedIndices: null }]);
  });

  it("passes a command's error text on unchanged, not wrapped", async () => {
    const warn = vi.mocked(console.warn);
    fake.backend.fail("get_projects", "Failed to open database: disk I/O error");
    const error = await commands.getProjects().catch((e: unknown) => e);
    expect(error).toBe("Failed to open database: disk I/O error");
    expect(warn).toHaveBeenCalledWith("[DB] invoke(get_projects) failed:", "Failed to open database: disk I/O error");
  });

  it("hands each export-progress payload to the callback until the subscription ends", async () => {
    const seen: unknown[] = [];
    const stop = await listenExportProgress((p) => seen.push(p));
    fake.backend.emit("export-progress", { stage: "extract", current: 1, total: 4, percent: 0.25 });
    fake.backend.emit("engine-test-progress", { done: 1, total: 2 });
    fake.backend.emit("export-progress", { stage: "done", current: 4, total: 4, percent: 1 });
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    expect(seen).toEqual([
      { stage: "extract", current: 1, total: 4, percent: 0.25 },
      { stage: "done", current: 4, total: 4, percent: 1 },
    ]);
    stop();
    await vi.waitFor(() => expect(fake.backend.listenerCount("export-progress")).toBe(0));
  });
});
