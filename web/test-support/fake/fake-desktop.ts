// The desktop side of a fake shell: the open and save dialogs, the export of a project's stored intervals
// with its "export-progress" events, showing a file in its folder and the unfocused
// notification, answering with the native commands' records and texts.
import type { FakeBackend } from "@test-support/fake/fake-backend";
import { CommandError, typeError, type FakeArgs } from "@test-support/fake/fake-args";
import type { FakeStore } from "@test-support/fake/fake-store";
import type { ExportProgress } from "@/bridge/types/export";

export interface SaveDialogCall {
  defaultPath: string | null;
  filters: unknown;
}

const fail = (text: string): never => {
  throw new CommandError(text);
};

function selectedIndices(a: FakeArgs): number[] | null {
  const value = a.any("selectedIndices");
  if (value === null) return null;
  if (!Array.isArray(value)) return a.fail("selectedIndices", typeError(value, "a sequence"));
  for (const i of value) if (typeof i !== "number" || !Number.isInteger(i) || i < 0) a.fail("selectedIndices", typeError(i, "usize"));
  return value as number[];
}

export class FakeDesktop {
  /** What the save dialog answers: a path, or null for a cancelled dialog. */
  /** What the open dialog answers: a path, or null for a cancelled dialog. */
  openPath: string | null = null;
  /** The options of every open dialog asked for. */
  readonly openDialogs: unknown[] = [];
  savePath: string | null = "/home/user/Video/export.mp4";
  readonly saveDialogs: SaveDialogCall[] = [];
  /** Paths of the files the exports wrote; `reveal_in_folder` finds only these. */
  readonly files = new Set<string>();
  readonly revealed: string[] = [];
  readonly notifications: Array<{ title: string; body: string }> = [];
  private gate: Promise<void> | null = null;

  constructor(private readonly store: FakeStore) {}

  /** Keeps every export after its first progress event until the answer is released. */
  holdExports(): () => void {
    let release = () => {};
    this.gate = new Promise((resolve) => {
      release = () => {
        this.gate = null;
        resolve();
      };
    });
    return release;
  }

  register(backend: FakeBackend): void {
    backend.add("plugin:dialog|open", ({ args }) => {
      this.openDialogs.push(args.payload.options ?? args.payload);
      return this.openPath;
    });
    backend.add("plugin:dialog|save", ({ args }) => {
      const options = (args.payload.options ?? args.payload) as { defaultPath?: unknown; filters?: unknown };
      this.saveDialogs.push({ defaultPath: typeof options.defaultPath === "string" ? options.defaultPath : null, filters: options.filters ?? null });
      return this.savePath;
    });
    backend.add("export_trimmed_video", async ({ args, emit }) => {
      const projectId = args.text("projectId");
      const outputPath = args.text("outputPath");
      const selected = selectedIndices(args);
      const stored = this.store.edit(projectId)?.intervals_json;
      if (stored === undefined) fail("No project_edits row for this project; nothing to export.");
      if (stored === null) fail("project_edits row has no intervals_json");
      const intervals = JSON.parse(stored as string) as Array<{ start: number; end: number }>;
      if (intervals.length === 0) fail("No saved intervals for this project; nothing to export.");
      if (!this.store.project(projectId)?.video_path) fail("Project has no video_path; run the analysis first.");
      for (const i of selected ?? []) if (i >= intervals.length) fail(`selected index ${i} is out of range for ${intervals.length} intervals`);
      const chosen = selected ? selected.map((i) => intervals[i]) : intervals;
      if (chosen.length === 0) fail("Selected intervals resolved to zero segments; nothing to export.");
      const total = chosen.length + 1;
      const progress = (p: ExportProgress) => emit("export-progress", p);
      progress({ stage: "probe", current: 0, total, percent: null });
      if (this.gate) await this.gate;
      chosen.forEach((_, i) => progress({ stage: "extract", current: i + 1, total, percent: ((i + 1) / total) * 0.9 }));
      progress({ stage: "concat", current: total, total, percent: 0.95 });
      progress({ stage: "done", current: total, total, percent: 1 });
      // The events were sent before the answer, so they reach the page first.
      await new Promise((resolve) => setTimeout(resolve, 1));
      this.files.add(outputPath);
      return { outputPath, totalSeconds: chosen.reduce((sum, v) => sum + (v.end - v.start), 0) };
    });
    backend.add("reveal_in_folder", ({ args }) => {
      const path = args.text("path");
      if (!this.files.has(path)) fail("file not found");
      this.revealed.push(path);
      return null;
    });
    backend.add("notify_if_unfocused", ({ args }) => {
      this.notifications.push({ title: args.text("title"), body: args.text("body") });
      return null;
    });
  }
}
