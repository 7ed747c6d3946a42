import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { getEditData, initEditSource } from "@/bridge/commands";
import { installFakeShell, type FakeShell } from "@test-support/fake";

import { INIT_ERROR_PREFIX, loadEditIntervals, NO_VIDEO_TEXT, parseIntervalList, type EditLoadInput } from "./edit-load";

const ANALYSIS = [
  { start: 1, end: 2.5 },
  { start: 4, end: 6 },
];
const EDITED = [{ start: 1.2, end: 2.5 }];
const RESULTS = JSON.stringify({ intervals: ANALYSIS, totalDetections: 10, elapsedSeconds: 3 });
const ANALYSIS_TEXT = JSON.stringify(ANALYSIS);

const commands = { getEditData, initEditSource };
let fake: FakeShell;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  fake = installFakeShell({ projects: [{ id: "p1", name: "Finale", video_path: "/v/partita.mp4" }] });
});
afterEach(() => fake.uninstall());

const input = (changes: Partial<EditLoadInput> = {}): EditLoadInput => ({
  projectId: "p1",
  videoPath: "/v/partita.mp4",
  resultsJson: RESULTS,
  insideShell: true,
  ...changes,
});
const load = (changes: Partial<EditLoadInput> = {}) => loadEditIntervals(input(changes), commands, () => false);
const writes = () => fake.backend.calls.filter((c) => c.cmd === "init_edit_source" || c.cmd === "save_edit_intervals");

describe("loading the edit intervals", () => {
  it.each<[string, [string | null, string | null] | null, string | null, unknown[], string | null]>([
    // case, stored [intervals, source], results, list shown, init_edit_source text
    ["an unchanged analysis keeps the edits", [JSON.stringify(EDITED), ANALYSIS_TEXT], RESULTS, EDITED, null],
    ["a new analysis replaces the edits", [JSON.stringify(EDITED), "[]"], RESULTS, ANALYSIS, ANALYSIS_TEXT],
    ["an absent stored source counts as empty", [JSON.stringify(EDITED), null], RESULTS, ANALYSIS, ANALYSIS_TEXT],
    ["nothing stored: the analysis becomes the source", null, RESULTS, ANALYSIS, ANALYSIS_TEXT],
    ["nothing stored and nothing found", null, JSON.stringify({ intervals: [] }), [], "[]"],
    ["no analysis: the stored edits", [JSON.stringify(EDITED), ANALYSIS_TEXT], null, EDITED, null],
    ["an unreadable stored list is replaced by the analysis", ["{nope", ANALYSIS_TEXT], RESULTS, ANALYSIS, ANALYSIS_TEXT],
    ["a stored list of the wrong shape counts as none", [JSON.stringify([{ start: "1" }]), ANALYSIS_TEXT], RESULTS, ANALYSIS, ANALYSIS_TEXT],
  ])("%s", async (_name, stored, resultsJson, shown, initText) => {
    if (stored) fake.store.setEdit("p1", stored[0], stored[1]);
    const result = await load({ resultsJson });
    expect(result).toEqual({ kind: "ready", videoSrc: "http://velvideo.localhost/%2Fv%2Fpartita.mp4", intervals: shown });
    expect(fake.backend.callsOf("init_edit_source")).toEqual(initText === null ? [] : [{ projectId: "p1", intervalsJson: initText }]);
    expect(fake.backend.callsOf("save_edit_intervals")).toEqual([]);
  });

  it("compares the analysis by its compact text of {start, end}", async () => {
    const extra = JSON.stringify({ intervals: [{ end: 2.5, start: 1, score: 0.9 }] });
    fake.store.setEdit("p1", JSON.stringify(EDITED), JSON.stringify([{ start: 1, end: 2.5 }]));
    expect(await load({ resultsJson: extra })).toMatchObject({ intervals: EDITED });
    expect(writes()).toEqual([]);
  });

  it("outside the application the path itself is the video source", async () => {
    fake.uninstall();
    const result = await loadEditIntervals(input({ insideShell: false }), { getEditData: async () => null, initEditSource: async () => null }, () => false);
    expect(result).toMatchObject({ kind: "ready", videoSrc: "/v/partita.mp4" });
  });

  it("without a video path ends in the error state at once", async () => {
    expect(await load({ videoPath: null })).toEqual({ kind: "error", text: NO_VIDEO_TEXT, videoSrc: null, intervals: [] });
    expect(fake.backend.calls).toEqual([]);
  });

  it("a failed read writes nothing and ends in the error state", async () => {
    fake.store.setEdit("p1", JSON.stringify(EDITED), "[]");
    fake.backend.fail("get_edit_data", "database is locked");
    const result = await load();
    expect(result).toEqual({
      kind: "error",
      text: `${INIT_ERROR_PREFIX}database is locked`,
      videoSrc: "http://velvideo.localhost/%2Fv%2Fpartita.mp4",
      intervals: ANALYSIS,
    });
    expect(writes()).toEqual([]);
    expect(fake.store.edit("p1")?.intervals_json).toBe(JSON.stringify(EDITED));
  });

  it("a failed reset of the source keeps the stored edits", async () => {
    fake.store.setEdit("p1", JSON.stringify(EDITED), "[]");
    fake.backend.fail("init_edit_source", "disk full");
    expect(await load()).toMatchObject({ kind: "ready", intervals: EDITED });
  });

  it("a first reset that fails is tried once more and the analysis is shown all the same", async () => {
    fake.backend.fail("init_edit_source", "disk full");
    expect(await load()).toMatchObject({ kind: "ready", intervals: ANALYSIS });
    expect(fake.backend.callsOf("init_edit_source")).toHaveLength(2);
  });

  it("unreadable results with nothing stored end in the error state", async () => {
    const result = await load({ resultsJson: "{oops" });
    expect(result).toMatchObject({ kind: "error" });
    expect((result as { text: string }).text.startsWith(INIT_ERROR_PREFIX)).toBe(true);
    expect(writes()).toEqual([]);
  });

  it("a cancelled load asks nothing further and answers nothing", async () => {
    let cancelled = false;
    fake.backend.add("get_edit_data", () => {
      cancelled = true;
      return null;
    });
    expect(await loadEditIntervals(input(), commands, () => cancelled)).toBeNull();
    expect(writes()).toEqual([]);
  });
});

describe("parseIntervalList", () => {
  it("copies {start, end} and drops other members", () => {
    expect(parseIntervalList([{ start: 1, end: 2, score: 3 }])).toEqual([{ start: 1, end: 2 }]);
  });
  it.each([[null], [{}], [[{ start: 1 }]], [[{ start: 1, end: Number.NaN }]], [[null]]])("refuses %j", (value) => {
    expect(() => parseIntervalList(value)).toThrow();
  });
});
