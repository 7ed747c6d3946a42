// One script of store commands that the fake store and the native command table must answer
// alike (store-contract.test.ts runs it on both; tests/store/contract/store_runner.cpp is the
// native side's runner and describes the steps).

/** A command ("keep" names its answer: a record's id, or the answer itself), a wait until the
 *  clock has passed a whole second, or a file put into a project's folder. A string argument
 *  "$a" stands for the answer kept as "a". */
export type ScriptStep = { call: string; args?: unknown; keep?: string } | { nextSecond: true } | { write: { project: string; name: string; content: string } };

const call = (name: string, args?: unknown, keep?: string): ScriptStep => (keep === undefined ? { call: name, args } : { call: name, args, keep });

const row = (frameIndex: number, extra: Record<string, unknown> = {}) => ({ frameIndex, timestamp: frameIndex / 15, hasBall: frameIndex % 2 === 0, ...extra });

/** Ids that name no single folder: refused before anything touches the disk. */
const BAD_IDS = ["", ".", "..", "a/b", "/tmp", "x\u0000y"];

/** The commands that reach a project's folder, with the arguments beside its id. */
const FOLDER_COMMANDS: Array<[string, (id: string) => Record<string, unknown>]> = [
  ["delete_project", (id) => ({ id })],
  ["update_project_video_path", (id) => ({ id, videoPath: "/videos/match.mp4" })],
  ["reset_project_analysis", (projectId) => ({ projectId })],
  ["import_video", (projectId) => ({ projectId, path: "/videos/match.mp4" })],
  ["copy_file_to_workspace", (projectId) => ({ projectId, srcPath: "/videos/match.mp4" })],
  ["save_logs", (projectId) => ({ projectId, logsJson: "[]" })],
  ["get_logs", (projectId) => ({ projectId })],
  ["save_timing", (projectId) => ({ projectId, elapsedSecs: 1 })],
  ["get_timing", (projectId) => ({ projectId })],
  ["save_preview", (projectId) => ({ projectId, previewB64: "AAAA" })],
  ["get_preview", (projectId) => ({ projectId })],
  ["save_thumbnail", (projectId) => ({ projectId, thumbnailB64: "AAAA" })],
  ["get_thumbnail", (projectId) => ({ projectId })],
];

/** Batches that the decoder of `rows` refuses as a whole (nothing is stored). */
const BAD_ROWS: unknown[] = [
  "rows",
  { frameIndex: 1 },
  [5],
  [null],
  [row(1), { frameIndex: 2, hasBall: true }],
  [{ timestamp: 1, hasBall: true }],
  [{ frameIndex: 1, timestamp: 1 }],
  [{ frameIndex: 1.5, timestamp: 0.1, hasBall: true }],
  [{ frameIndex: "1", timestamp: 0.1, hasBall: true }],
  [{ frameIndex: 1, timestamp: "0.1", hasBall: true }],
  [{ frameIndex: 1, timestamp: 0.1, hasBall: 1 }],
  [{ frameIndex: 1, timestamp: 0.1, hasBall: true, conf: "high" }],
  [{ hasBall: "yes", frameIndex: 1, timestamp: 0.1 }],
  [{ timestamp: "late" }],
  [[1, 0.1, true, null, null]],
  [[1, 0.1, true, null, null, null, 7]],
  [[1, 0.1, "yes", null, null, null]],
  [[1.5, 0.1, true, null, null, null]],
];

/** Base64 texts the strict decoder refuses, and the empty one it takes. */
const PICTURES = [
  "",
  "AAEC",
  "/+8=",
  "YQ==",
  "ab!d",
  "abc",
  "ab",
  "a",
  "YR==",
  "Y===",
  "AA=A",
  "AAAA\n",
  "YQ==YQ==",
  "QUJD\nREVG",
  "Zg",
  "Zm9v YmFy",
  "QUJDREVG",
  "\u00e9AAA",
  "AA\u00e9",
];

export const STORE_SCRIPT: ScriptStep[] = [
  // Projects: creating, listing (newest first), reading, renaming and the other updates.
  call("get_projects"),
  call("get_project", { id: "nobody" }),
  call("create_project", { name: "Finale" }, "a"),
  call("get_project", { id: "$a" }),
  { nextSecond: true },
  call("create_project", { name: "Semifinale" }, "b"),
  { nextSecond: true },
  call("create_project", { name: "" }, "c"),
  call("get_projects"),
  call("update_project_name", { id: "$a", name: "Finale 2025" }),
  call("update_project_name", { id: "nobody", name: "Nessuno" }),
  call("update_project_status", { id: "$a", status: "extracting", progress: 42.5 }),
  call("update_project_video_path", { id: "$a", videoPath: "/videos/finale.mp4" }),
  call("update_project_results", { id: "$a", resultsJson: '{"intervals":[{"start":1,"end":2}],"totalDetections":3,"elapsedSeconds":4}' }),
  call("update_project_status", { id: "nobody", status: "paused", progress: 1 }),
  call("update_project_results", { id: "nobody", resultsJson: "{}" }),
  call("get_project", { id: "$a" }),

  // The play area.
  call("get_poi", { id: "$a" }),
  call("save_poi", { id: "$a", x: 10, y: 20.5, width: 300, height: 150 }),
  call("get_poi", { id: "$a" }),
  call("get_project", { id: "$a" }),
  call("save_poi", { id: "$a", x: -1, y: 0, width: 0, height: 1e6 }),
  call("get_poi", { id: "$a" }),
  call("save_poi", { id: "nobody", x: 1, y: 2, width: 3, height: 4 }),
  call("get_poi", { id: "nobody" }),
  call("save_poi", { id: "$a", x: 1, y: "2", width: 3, height: 4 }),
  call("save_poi", { id: "$a", x: 1, y: 2 }),

  // Frame rows: batches, single rows, reading them back in frame order, the last index.
  call("get_frame_results", { projectId: "$b" }),
  call("get_last_frame_index", { projectId: "$b" }),
  call("save_frame_results", { projectId: "$b", rows: [row(4, { conf: 0.9, posX: 320, posY: 200 }), row(2), [3, 0.2, false, null, null, null]] }),
  call("save_frame_results", { projectId: "$b", rows: [] }),
  call("save_frame_results", { projectId: "nobody", rows: [] }),
  call("save_frame_results", { projectId: "nobody", rows: [row(1), row(2), row(3)] }),
  call("save_frame_result", { projectId: "$b", frameIndex: 1, timestamp: 0.0667, hasBall: true, conf: 0.5, detectionsJson: "[]", previewB64: "AAAA" }, "f"),
  call("save_frame_result", { projectId: "$b", frameIndex: 2, timestamp: 0.1333, hasBall: false, conf: null, posX: null, posY: null }),
  call("save_frame_result", { projectId: "nobody", frameIndex: 1, timestamp: 0, hasBall: true }),
  call("save_frame_result", { projectId: "$b", frameIndex: 1.5, timestamp: 0, hasBall: true }),
  call("save_frame_result", { projectId: "$b", frameIndex: 1, timestamp: 0, hasBall: "true" }),
  call("save_frame_result", { projectId: "$b", frameIndex: 1, timestamp: 0, hasBall: true, detectionsJson: 5 }),
  call("save_frame_result", { projectId: "$b", timestamp: 0, hasBall: true }),
  ...BAD_ROWS.map((rows) => call("save_frame_results", { projectId: "$b", rows })),
  call("save_frame_results", { projectId: "$b" }),
  call("get_frame_results", { projectId: "$b" }),
  call("get_last_frame_index", { projectId: "$b" }),
  call("get_frame_results", { projectId: "nobody" }),
  call("get_last_frame_index", { projectId: "nobody" }),

  // Edit intervals: without a source, with one, resets, projects without a row.
  call("get_edit_data", { projectId: "$b" }),
  call("save_edit_intervals", { projectId: "$b", intervalsJson: '[{"start":0,"end":1}]' }),
  call("reset_edit_intervals", { projectId: "$b" }),
  call("get_edit_data", { projectId: "$b" }),
  call("init_edit_source", { projectId: "$b", intervalsJson: '[{"start":1,"end":5}]' }),
  call("get_edit_data", { projectId: "$b" }),
  call("save_edit_intervals", { projectId: "$b", intervalsJson: '[{"start":2,"end":4}]' }),
  call("get_edit_data", { projectId: "$b" }),
  call("reset_edit_intervals", { projectId: "$b" }),
  call("get_edit_data", { projectId: "$b" }),
  call("init_edit_source", { projectId: "$b", intervalsJson: "[]" }),
  call("get_edit_data", { projectId: "$b" }),
  call("init_edit_source", { projectId: "nobody", intervalsJson: "[]" }),
  call("save_edit_intervals", { projectId: "nobody", intervalsJson: "[]" }),
  call("reset_edit_intervals", { projectId: "nobody" }),
  call("get_edit_data", { projectId: "nobody" }),
  call("save_edit_intervals", { projectId: "$b", intervalsJson: null }),

  // The workspace files: timing (and timing files that hold something else), logs, pictures.
  call("get_timing", { projectId: "$b" }),
  call("get_timing", { projectId: "nobody" }),
  call("save_timing", { projectId: "$b", elapsedSecs: 12 }),
  call("get_timing", { projectId: "$b" }),
  call("save_timing", { projectId: "$b", elapsedSecs: 42.5 }),
  call("get_timing", { projectId: "$b" }),
  call("save_timing", { projectId: "$b", elapsedSecs: "42" }),
  ...['{"elapsedSeconds":7}', '{"elapsedSeconds":"7"}', "{}", "[1,2]", "null", "3", '"text"', "not json", "", '{"elapsedSeconds":'].flatMap(
    (content): ScriptStep[] => [{ write: { project: "$b", name: "timing.json", content } }, call("get_timing", { projectId: "$b" })],
  ),
  call("get_logs", { projectId: "$b" }),
  call("save_logs", { projectId: "$b", logsJson: '[{"time":"2026-01-02T10:00:00.000Z","message":"[ENGINE] native"}]' }),
  call("get_logs", { projectId: "$b" }),
  call("save_logs", { projectId: "$b", logsJson: "not json at all" }),
  call("get_logs", { projectId: "$b" }),
  call("get_logs", { projectId: "nobody" }),
  call("get_preview", { projectId: "$b" }),
  call("get_thumbnail", { projectId: "$b" }),
  ...PICTURES.flatMap((text): ScriptStep[] => [
    call("save_preview", { projectId: "$b", previewB64: text }),
    call("get_preview", { projectId: "$b" }),
    call("save_thumbnail", { projectId: "$b", thumbnailB64: text }),
    call("get_thumbnail", { projectId: "$b" }),
  ]),
  call("save_thumbnail", { projectId: "$b", thumbnailB64: "AAEC" }),
  call("update_project_video_path", { id: "$b", videoPath: "/videos/semifinale.mp4" }),
  call("get_thumbnail", { projectId: "$b" }),
  call("get_preview", { projectId: "$b" }),

  // Clearing an analysis: frame rows, edits, the timing and the log go; the project stays.
  call("update_project_status", { id: "$b", status: "completed", progress: 100 }),
  call("save_timing", { projectId: "$b", elapsedSecs: 3 }),
  call("reset_project_analysis", { projectId: "$b" }),
  call("get_project", { id: "$b" }),
  call("get_frame_results", { projectId: "$b" }),
  call("get_last_frame_index", { projectId: "$b" }),
  call("get_edit_data", { projectId: "$b" }),
  call("get_timing", { projectId: "$b" }),
  call("get_logs", { projectId: "$b" }),
  call("get_preview", { projectId: "$b" }),
  call("reset_project_analysis", { projectId: "nobody" }),

  // Ids that are no single folder name, and calls whose arguments are missing or of the wrong kind.
  ...BAD_IDS.flatMap((id) => FOLDER_COMMANDS.map(([name, args]) => call(name, args(id)))),
  ...BAD_IDS.map((id) => call("get_project", { id })),
  call("get_project", {}),
  call("get_project", ["$a"]),
  call("get_project", { id: 7 }),
  call("get_project", { id: null }),
  call("create_project", {}),
  call("create_project", { name: ["Finale"] }),
  call("update_project_status", { id: "$a", progress: "half" }),
  call("update_project_status", { id: "$a", status: "idle", progress: "half" }),
  call("update_project_status", { id: "$a", status: "idle", progress: true }),
  call("save_logs", { projectId: "$a", logsJson: { lines: [] } }),
  call("get_frame_results", {}),
  call("get_projcts"),

  // Deleting: the project, its rows and files go; ids of frame rows are never given again.
  call("save_frame_results", { projectId: "$a", rows: [row(8)] }),
  call("init_edit_source", { projectId: "$a", intervalsJson: "[]" }),
  call("save_logs", { projectId: "$a", logsJson: "[]" }),
  call("delete_project", { id: "$a" }),
  call("get_project", { id: "$a" }),
  call("get_frame_results", { projectId: "$a" }),
  call("get_edit_data", { projectId: "$a" }),
  call("get_logs", { projectId: "$a" }),
  call("get_poi", { id: "$a" }),
  call("get_projects"),
  call("delete_project", { id: "$a" }),
  call("delete_project", { id: "nobody" }),
  call("wipe_all_data"),
  call("get_projects"),
  call("get_thumbnail", { projectId: "$b" }),
  call("create_project", { name: "Dopo" }, "d"),
  call("save_frame_result", { projectId: "$d", frameIndex: 0, timestamp: 0, hasBall: false }),
  call("get_frame_results", { projectId: "$d" }),
];
