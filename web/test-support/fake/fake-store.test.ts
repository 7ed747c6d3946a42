import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import * as commands from "@/bridge/commands";
import { installFakeShell, type FakeShell } from "@test-support/fake";
import type { VelmoraShell } from "@/bridge/types/shell";

// The fake answers with the native store's texts; later screens test against it.
describe("the fake store", () => {
  let fake: FakeShell;
  let clock = Date.UTC(2026, 0, 2, 10, 0, 0);
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fake = installFakeShell({ now: () => clock });
  });
  afterEach(() => fake.uninstall());

  it("creates projects as the database does and lists the newest first", async () => {
    const first = await commands.createProject("Finale");
    clock += 60_000;
    await commands.createProject("Semifinale");
    expect(first).toMatchObject({
      name: "Finale",
      status: "idle",
      progress: 0,
      video_path: null,
      has_poi: false,
      results_json: null,
      created_at: "2026-01-02 10:00:00",
    });
    expect((await commands.getProjects()).map((p) => p.name)).toEqual(["Semifinale", "Finale"]);
    await commands.savePoi(first.id, 1, 2, 3, 4);
    await commands.updateProjectResults(first.id, '{"intervals":[]}');
    expect(await commands.getProject(first.id)).toMatchObject({ has_poi: true, status: "completed", updated_at: "2026-01-02 10:01:00" });
    expect(await commands.getPoi(first.id)).toEqual({ x: 1, y: 2, width: 3, height: 4 });
    expect(await commands.getProject("missing")).toBeNull();
  });

  it.each([
    {
      what: "a missing key",
      run: (s: VelmoraShell) => s.invoke("get_project", {}),
      text: "invalid args `id` for command `get_project`: command get_project missing required key id",
    },
    {
      what: "a wrong type",
      run: (s: VelmoraShell) => s.invoke("update_project_status", { id: "p", status: "x", progress: "half" }),
      text: 'invalid args `progress` for command `update_project_status`: invalid type: string "half", expected f64',
    },
    { what: "an unknown command", run: (s: VelmoraShell) => s.invoke("get_projectz"), text: "Command get_projectz not found" },
    {
      what: "a refused plug-in command",
      run: (s: VelmoraShell) => s.invoke("plugin:notification|notify"),
      text: "Command plugin:notification|notify not allowed by ACL",
    },
    { what: "a path in a project id", run: () => commands.getLogs("../x"), text: "Invalid project id" },
    {
      what: "frame rows of no project",
      run: () => commands.saveFrameResults("nobody", [{ frameIndex: 1, timestamp: 0.1, hasBall: true, conf: 0.9, posX: 1, posY: 2 }]),
      text: "Failed to save frame result: FOREIGN KEY constraint failed",
    },
    {
      what: "a batch row without its time",
      run: (s: VelmoraShell) => s.invoke("save_frame_results", { projectId: "p", rows: [{ frameIndex: 1, hasBall: true }] }),
      text: "invalid args `rows` for command `save_frame_results`: missing field `timestamp`",
    },
    { what: "edits of no project", run: () => commands.initEditSource("nobody", "[]"), text: "Failed to init edit source: FOREIGN KEY constraint failed" },
    { what: "a broken thumbnail", run: () => commands.saveThumbnail("p", "ab!d"), text: "Failed to decode thumbnail: Invalid symbol 33, offset 2." },
  ])("refuses $what with the native text", async ({ run, text }) => {
    await expect(run(fake.shell)).rejects.toBe(text);
  });

  it("keeps frame rows in frame order and resets a project's analysis", async () => {
    const p = await commands.createProject("Finale");
    const row = (frameIndex: number) => ({ frameIndex, timestamp: frameIndex / 15, hasBall: frameIndex % 2 === 0, conf: null, posX: null, posY: null });
    await commands.saveFrameResults(p.id, [row(4), row(2)]);
    await commands.saveFrameResults(p.id, [row(3)]);
    expect((await commands.getFrameResults(p.id)).map((f) => f.frame_index)).toEqual([2, 3, 4]);
    expect(await commands.getLastFrameIndex(p.id)).toBe(4);
    await commands.initEditSource(p.id, '[{"start":0,"end":1}]');
    await commands.saveEditIntervals(p.id, "[]");
    expect(await commands.getEditData(p.id)).toMatchObject({ intervals_json: "[]", source_intervals_json: '[{"start":0,"end":1}]' });
    await commands.saveLogs(p.id, "[]");
    await commands.saveTiming(p.id, 12);
    expect(await commands.getTiming(p.id)).toBe(12);
    await commands.updateProjectStatus(p.id, "completed", 1);

    await commands.resetProjectAnalysis(p.id);
    expect(await commands.getFrameResults(p.id)).toEqual([]);
    expect(await commands.getLastFrameIndex(p.id)).toBeNull();
    expect(await commands.getEditData(p.id)).toBeNull();
    expect(await commands.getLogs(p.id)).toBeNull();
    expect(await commands.getTiming(p.id)).toBeNull();
    expect(await commands.getProject(p.id)).toMatchObject({ status: "idle", progress: 0, results_json: null });
  });

  it("moves an imported video into the project's folder, keeping its extension", async () => {
    expect(await commands.importVideo("p1", "/media/Partita.MOV")).toBe(`${fake.store.dataDir}/workspace/p1/video.mov`);
    expect(await commands.importVideo("p1", "/media/partita")).toBe(`${fake.store.dataDir}/workspace/p1/video.mp4`);
  });

  it("delivers a command's channel messages after its answer, in send order", async () => {
    fake.backend.add("analysis_start", ({ args, send }) => {
      const channel = args.channel("onEvent");
      send(channel, { type: "log", lines: ["[ENGINE] native"] });
      send(channel, { type: "ended" });
      return 7;
    });
    const seen: unknown[] = [];
    const channel = new fake.shell.Channel((m) => seen.push(m));
    const runId = await fake.shell.invoke("analysis_start", { request: {}, onEvent: channel });
    expect(runId).toBe(7);
    expect(seen).toEqual([]);
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    expect(seen).toEqual([{ type: "log", lines: ["[ENGINE] native"] }, { type: "ended" }]);
  });
});
