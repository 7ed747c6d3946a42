import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import type { ExportProgress } from "@/bridge/types/export";
import { getRunningExports } from "@/runs/running-exports";
import type { ToastAction } from "@/ui/toaster";

import { defaultExportDeps, ExportFlow, exportIndices, type ExportDeps, type ExportRequest } from "./export-flow";

const LIST = [
  { start: 1, end: 2 },
  { start: 3, end: 5 },
  { start: 6, end: 6.5 },
];
const AT = new Date(2026, 11, 15, 9, 5);

let fake: FakeShell;
let toasts: { success: Array<[string, string | undefined, ToastAction | undefined]>; error: Array<[string, string | undefined]> };
let flow: ExportFlow;
let deps: ExportDeps;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  fake = installFakeShell({ projects: [{ id: "p1", name: "Finale", video_path: "/v/partita.mp4" }] });
  fake.store.setEdit("p1", JSON.stringify(LIST), JSON.stringify(LIST));
  fake.desktop.savePath = "/home/anna/Video/Finale.mp4";
  toasts = { success: [], error: [] };
  deps = {
    ...defaultExportDeps,
    toastSuccess: (title, description, action) => toasts.success.push([title, description, action]),
    toastError: (title, description) => toasts.error.push([title, description]),
    now: () => AT,
  };
  flow = new ExportFlow(deps);
});
afterEach(() => {
  flow.dispose();
  fake.uninstall();
});

const request = (changes: Partial<ExportRequest> = {}): ExportRequest => ({
  variant: "full",
  projectId: "p1",
  projectName: "Finale: A/B",
  intervals: LIST,
  selection: [],
  currentIndex: -1,
  ...changes,
});
const exports = () => fake.backend.callsOf("export_trimmed_video");
const listeners = () => fake.backend.listenerCount("export-progress");
/** Lets the fake shell deliver its events and answers. */
const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

describe("exportIndices", () => {
  it.each<[string, "full" | "selection", number[], number, number[] | null | undefined]>([
    ["full exports every interval", "full", [1], 0, null],
    ["the selection in the order it was made", "selection", [4, 2, 7], -1, [4, 2, 7]],
    ["indices past the list are left out", "selection", [9, 2], -1, [2]],
    ["an empty selection takes the interval under the playhead", "selection", [], 5, [5]],
    ["neither selection nor playhead interval: nothing", "selection", [], -1, undefined],
  ])("%s", (_name, variant, selection, current, expected) => {
    expect(exportIndices(variant, selection, 8, current)).toEqual(expected);
  });
});

describe("the export flow", () => {
  it("proposes the file name filtered to MP4 and exports every interval", async () => {
    await flow.start(request());
    expect(fake.desktop.saveDialogs).toEqual([{ defaultPath: "Finale- A-B-202612150905.mp4", filters: [{ name: "Video MP4", extensions: ["mp4"] }] }]);
    expect(exports()).toEqual([{ projectId: "p1", outputPath: "/home/anna/Video/Finale.mp4", selectedIndices: null }]);
  });

  it("a cancelled dialog does nothing", async () => {
    fake.desktop.savePath = null;
    await flow.start(request());
    expect(flow.getState()).toEqual({ open: false, progress: null, error: null });
    expect(exports()).toEqual([]);
    expect(listeners()).toBe(0);
    expect(toasts).toEqual({ success: [], error: [] });
  });

  it.each(["plugin:dialog|save", "plugin:event|listen"])("a failure of %s toasts that the export did not start", async (command) => {
    fake.backend.fail(command, "no display");
    await flow.start(request());
    expect(toasts.error).toEqual([["Esportazione non avviata", "no display"]]);
    expect(flow.getState().open).toBe(false);
    expect(exports()).toEqual([]);
  });

  it("starts at the probe record, then shows each event", async () => {
    const release = fake.desktop.holdExports();
    const seen: Array<ExportProgress | null> = [];
    flow.subscribe(() => seen.push(flow.getState().progress));
    const running = flow.start(request({ variant: "selection", selection: [2, 0, 1] }));
    await vi.waitFor(() => expect(exports()).toHaveLength(1));
    expect(seen[0]).toEqual({ stage: "probe", current: 0, total: 4, percent: null });
    expect(flow.getState()).toMatchObject({ open: true, error: null });
    release();
    await running;
    const stages = seen.map((p) => (p ? `${p.stage} ${p.current}/${p.total}` : "none"));
    expect(stages).toEqual(["probe 0/4", "probe 0/4", "extract 1/4", "extract 2/4", "extract 3/4", "concat 4/4", "done 4/4", "none"]);
    expect(exports()[0].selectedIndices).toEqual([2, 0, 1]);
  });

  it("a success closes the dialog, removes the listener, toasts and notifies", async () => {
    await flow.start(request());
    await tick();
    expect(flow.getState()).toEqual({ open: false, progress: null, error: null });
    expect(listeners()).toBe(0);
    const [[title, description, action]] = toasts.success;
    expect([title, description, action?.label]).toEqual(["Esportazione completata", "Finale.mp4", "Mostra nella cartella"]);
    expect(fake.desktop.notifications).toEqual([{ title: "Esportazione completata", body: "Finale: A/B · Finale.mp4" }]);
    action!.onClick();
    await tick();
    expect(fake.desktop.revealed).toEqual(["/home/anna/Video/Finale.mp4"]);
    expect(toasts.error).toEqual([]);
  });

  it("the reveal action of a file that has gone toasts that it was not found", async () => {
    await flow.start(request());
    fake.desktop.files.clear();
    toasts.success[0][2]!.onClick();
    await tick();
    expect(toasts.error).toEqual([["File non trovato", "Finale.mp4 non è più nella cartella in cui è stato esportato"]]);
  });

  it("a failed notification only writes the console line", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.backend.fail("notify_if_unfocused", "no session bus");
    await flow.start(request());
    await tick();
    expect(error).toHaveBeenCalledWith("[notify] failed:", "no session bus");
    expect(toasts.error).toEqual([]);
  });

  it("outside the application the toast has no action and nothing is notified", async () => {
    flow = new ExportFlow({ ...deps, insideShell: () => false });
    await flow.start(request());
    await tick();
    expect(toasts.success).toEqual([["Esportazione completata", "Finale.mp4", undefined]]);
    expect(fake.desktop.notifications).toEqual([]);
  });

  it("a failed export keeps the dialog with the error, and nothing starts until it is closed", async () => {
    fake.backend.fail("export_trimmed_video", "ffmpeg failed: Some(1)");
    await flow.start(request());
    expect(flow.getState()).toMatchObject({ open: true, error: "ffmpeg failed: Some(1)" });
    expect(listeners()).toBe(0);
    await flow.start(request());
    expect(fake.desktop.saveDialogs).toHaveLength(1);
    flow.close();
    expect(flow.getState()).toEqual({ open: false, progress: null, error: null });
    fake.store.register(fake.backend);
    fake.desktop.register(fake.backend);
    await flow.start(request());
    expect(exports()).toHaveLength(2);
  });

  it("nothing starts while an export runs", async () => {
    const release = fake.desktop.holdExports();
    const running = flow.start(request());
    await vi.waitFor(() => expect(exports()).toHaveLength(1));
    await flow.start(request());
    expect(fake.desktop.saveDialogs).toHaveLength(1);
    release();
    await running;
  });

  it.each<[string, Partial<ExportRequest>]>([
    ["the list is empty", { intervals: [] }],
    ["the project has no name", { projectName: "" }],
    ["a selection export has no interval to take", { variant: "selection", selection: [], currentIndex: -1 }],
  ])("nothing happens when %s", async (_name, changes) => {
    await flow.start(request(changes));
    expect(fake.desktop.saveDialogs).toEqual([]);
  });

  it("a list that could not be stored fails the export before it is issued", async () => {
    await flow.start(request({ prepare: () => Promise.reject("Failed to save edit intervals: disk full") }));
    expect(flow.getState()).toMatchObject({ open: true, error: "Failed to save edit intervals: disk full" });
    expect(exports()).toEqual([]);
  });
});

describe("the running-export count", () => {
  it("counts an export from its command to its answer, also after the editor went away", async () => {
    const release = fake.desktop.holdExports();
    const before = getRunningExports();
    const running = flow.start(request());
    await vi.waitFor(() => expect(exports()).toHaveLength(1));
    expect(getRunningExports()).toBe(before + 1);
    flow.dispose();
    expect(listeners()).toBe(0);
    await tick();
    expect(getRunningExports()).toBe(before + 1);
    release();
    await running;
    expect(getRunningExports()).toBe(before);
    expect(toasts.success.map(([title]) => title)).toEqual(["Esportazione completata"]);
  });

  it("a failed export is counted until it fails", async () => {
    fake.backend.fail("export_trimmed_video", "boom");
    const before = getRunningExports();
    await flow.start(request());
    expect(getRunningExports()).toBe(before);
  });
});
