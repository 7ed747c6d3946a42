// An in-memory project store that answers the store commands with the native store's records,
// ordering and error texts (database rows, the per-project workspace files, the foreign keys
// that tie frame rows and edits to a project).
import type { FakeBackend } from "@test-support/fake/fake-backend";
import { CommandError, type FakeArgs, typeError } from "@test-support/fake/fake-args";
import type { EditData, FrameResult, PoiData, Project } from "@/bridge/types/store";

interface ProjectRow extends Omit<Project, "has_poi"> {
  poi: PoiData | null;
}

export interface FakeStoreOptions {
  /** The application data directory whose workspace holds imported videos. */
  dataDir?: string;
  /** The clock of the rows' time stamps (milliseconds since the epoch). */
  now?: () => number;
  /** New project ids. */
  newId?: () => string;
}

/** A project to start with; unset fields take the values a new project has. */
export type ProjectSeed = Partial<Omit<Project, "has_poi">> & { name: string; poi?: PoiData | null };

const FOREIGN_KEY = "FOREIGN KEY constraint failed";
const INVALID_ID = "Invalid project id";

const fail = (text: string): never => {
  throw new CommandError(text);
};

/** SQLite's datetime('now'): "YYYY-MM-DD HH:MM:SS" in UTC. */
export function sqliteDateTime(ms: number): string {
  return new Date(ms).toISOString().slice(0, 19).replace("T", " ");
}

function isPlainComponent(id: string): boolean {
  return id !== "" && id !== "." && id !== ".." && !id.includes("/") && !id.includes("\0");
}

function projectDir(id: string): string {
  return isPlainComponent(id) ? id : fail(INVALID_ID);
}

/** The folder of a command that creates it first, failing behind the command's prefix. */
function createdProjectDir(id: string, prefix: string): string {
  return isPlainComponent(id) ? id : fail(`${prefix}: ${INVALID_ID}`);
}

/** A Base64 symbol's value, or -1 for any other byte. */
function symbolValue(c: number): number {
  if (c >= 65 && c <= 90) return c - 65;
  if (c >= 97 && c <= 122) return c - 97 + 26;
  if (c >= 48 && c <= 57) return c - 48 + 52;
  if (c === 43) return 62;
  if (c === 47) return 63;
  return -1;
}

const PAD = 61; // "="
const invalidSymbol = (offset: number, c: number) => `Invalid symbol ${c}, offset ${offset}.`;

/** Why the strict decoder refuses a text (the native decoder's descriptions, with byte values and
 *  offsets of the UTF-8 text), or null when the text is canonical padded Base64. Every group but
 *  the last must be four symbols; the last holds two to four symbols, then padding up to four. */
export function base64Refusal(text: string): string | null {
  const bytes = new TextEncoder().encode(text);
  const n = bytes.length;
  const rem = n % 4;
  // A single stray byte at the very end (such as a line break) is named first.
  if (rem === 1 && bytes[n - 1] !== PAD && symbolValue(bytes[n - 1]) < 0) return invalidSymbol(n - 1, bytes[n - 1]);
  let body = n - rem;
  if (rem === 0) body = body >= 4 ? body - 4 : 0;
  for (let i = 0; i < body; i++) if (symbolValue(bytes[i]) < 0) return invalidSymbol(i, bytes[i]);
  let symbols = 0;
  let padding = 0;
  let firstPad = 0;
  let bits = 0;
  let last = 0;
  for (let k = 0; body + k < n; k++) {
    const c = bytes[body + k];
    if (c === PAD) {
      if (k < 2) return invalidSymbol(body + k, c);
      if (padding === 0) firstPad = k;
      padding++;
      continue;
    }
    if (padding > 0) return invalidSymbol(body + firstPad, PAD);
    const v = symbolValue(c);
    if (v < 0) return invalidSymbol(body + k, c);
    bits += v * 2 ** (26 - 6 * symbols);
    last = c;
    symbols++;
  }
  if (n > 0 && symbols < 2) return `Invalid input length: ${body + symbols}`;
  if ((symbols + padding) % 4 !== 0) return "Invalid padding";
  const wholeBytes = Math.floor((symbols * 6) / 8);
  const unused = 0xffffffff >>> (wholeBytes * 8);
  if ((bits & unused) !== 0) return `Invalid last symbol ${last}, offset ${body + symbols - 1}.`;
  return null;
}

function fileExtension(path: string): string {
  const name =
    path
      .split("/")
      .filter((p) => p !== "" && p !== ".")
      .pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : "mp4";
}

export class FakeStore {
  readonly dataDir: string;
  private readonly now: () => number;
  private readonly newId: () => string;
  private readonly projects: ProjectRow[] = [];
  private frames: FrameResult[] = [];
  private nextFrameId = 1;
  private readonly edits = new Map<string, EditData>();
  /** Workspace files by "{project id}/{file name}". */
  private readonly files = new Map<string, string>();

  constructor(options: FakeStoreOptions = {}) {
    this.dataDir = options.dataDir ?? "/home/user/.local/share/com.velmora.app";
    this.now = options.now ?? Date.now;
    let counter = 0;
    this.newId = options.newId ?? (() => (globalThis.crypto?.randomUUID ? globalThis.crypto.randomUUID() : `project-${++counter}`));
  }

  // ---- direct access for tests ----

  /** Adds a project as if it had been created (and changed) earlier; answers its record. */
  addProject(seed: ProjectSeed): Project {
    const stamp = sqliteDateTime(this.now());
    const row: ProjectRow = {
      id: seed.id ?? this.newId(),
      name: seed.name,
      video_path: seed.video_path ?? null,
      video_original_name: seed.video_original_name ?? null,
      status: seed.status ?? "idle",
      progress: seed.progress ?? 0,
      results_json: seed.results_json ?? null,
      created_at: seed.created_at ?? stamp,
      updated_at: seed.updated_at ?? seed.created_at ?? stamp,
      poi: seed.poi ?? null,
    };
    this.projects.push(row);
    return this.record(row);
  }

  /** The stored project, or undefined. */
  project(id: string): Project | undefined {
    const row = this.row(id);
    return row ? this.record(row) : undefined;
  }

  /** A workspace file's content ("logs.json", "timing.json", "thumb.jpg" as Base64, ...). */
  file(projectId: string, name: string): string | undefined {
    return this.files.get(`${projectId}/${name}`);
  }

  setFile(projectId: string, name: string, content: string): void {
    this.files.set(`${projectId}/${name}`, content);
  }

  /** The project's edit record as stored, or undefined. */
  edit(projectId: string): EditData | undefined {
    const edit = this.edits.get(projectId);
    return edit ? { ...edit } : undefined;
  }

  /** Stores an edit record as if the editor had written it earlier. */
  setEdit(projectId: string, intervalsJson: string | null, sourceIntervalsJson: string | null): void {
    const stamp = sqliteDateTime(this.now());
    this.edits.set(projectId, {
      project_id: projectId,
      intervals_json: intervalsJson,
      source_intervals_json: sourceIntervalsJson,
      created_at: stamp,
      updated_at: stamp,
    });
  }

  // ---- the commands ----

  /** Registers the store commands on a fake backend. */
  register(backend: FakeBackend): void {
    const on = (name: string, body: (a: FakeArgs) => unknown) => backend.add(name, ({ args }) => body(args));
    on("get_projects", () => this.getProjects());
    on("get_project", (a) => this.project(a.text("id")) ?? null);
    on("create_project", (a) => this.addProject({ name: a.text("name"), id: undefined }));
    on("update_project_name", (a) => {
      const id = a.text("id");
      const name = a.text("name");
      return this.update(id, { name });
    });
    on("update_project_status", (a) => {
      const id = a.text("id");
      const status = a.text("status");
      const progress = a.number("progress");
      return this.update(id, { status, progress });
    });
    on("update_project_video_path", (a) => {
      const id = a.text("id");
      const videoPath = a.text("videoPath");
      projectDir(id);
      this.files.delete(`${id}/thumb.jpg`);
      return this.update(id, { video_path: videoPath });
    });
    on("update_project_results", (a) => {
      const id = a.text("id");
      const results = a.text("resultsJson");
      return this.update(id, { results_json: results, status: "completed" });
    });
    on("delete_project", (a) => this.deleteProject(a.text("id")));
    on("reset_project_analysis", (a) => this.resetProjectAnalysis(a.text("projectId")));
    on("wipe_all_data", () => {
      this.projects.length = 0;
      this.frames = [];
      this.edits.clear();
      this.files.clear();
      return null;
    });
    on("import_video", (a) => {
      const projectId = a.text("projectId");
      const path = a.text("path");
      createdProjectDir(projectId, "Failed to create project folder");
      if (path.includes("\0")) fail("Failed to import video: file name contained an unexpected NUL byte");
      return `${this.dataDir}/workspace/${projectId}/video.${fileExtension(path)}`;
    });
    on("copy_file_to_workspace", (a) => {
      const projectId = a.text("projectId");
      const src = a.text("srcPath");
      createdProjectDir(projectId, "Failed to create project dir");
      const name =
        src
          .split("/")
          .filter((p) => p !== "" && p !== ".")
          .pop() ?? "video.mp4";
      return `${this.dataDir}/workspace/${projectId}/${name}`;
    });
    on("save_poi", (a) => {
      const id = a.text("id");
      const poi = { x: a.number("x"), y: a.number("y"), width: a.number("width"), height: a.number("height") };
      return this.update(id, { poi });
    });
    on("get_poi", (a) => this.row(a.text("id"))?.poi ?? null);
    on("save_frame_result", (a) => this.saveFrameResult(a));
    on("save_frame_results", (a) => this.saveFrameResults(a));
    on("get_frame_results", (a) => {
      const projectId = a.text("projectId");
      return this.frames.filter((f) => f.project_id === projectId).sort((x, y) => x.frame_index - y.frame_index);
    });
    on("get_last_frame_index", (a) => {
      const projectId = a.text("projectId");
      const indices = this.frames.filter((f) => f.project_id === projectId).map((f) => f.frame_index);
      return indices.length ? Math.max(...indices) : null;
    });
    on("get_edit_data", (a) => this.edits.get(a.text("projectId")) ?? null);
    on("init_edit_source", (a) => this.writeEdit(a, "Failed to init edit source", true));
    on("save_edit_intervals", (a) => this.writeEdit(a, "Failed to save edit intervals", false));
    on("reset_edit_intervals", (a) => {
      const edit = this.edits.get(a.text("projectId"));
      if (edit && edit.source_intervals_json !== null) {
        edit.intervals_json = edit.source_intervals_json;
        edit.updated_at = sqliteDateTime(this.now());
      }
      return null;
    });
    on("save_logs", (a) => this.saveFile(a, "logs.json", a.text("logsJson")));
    on("get_logs", (a) => this.readFile(a, "logs.json"));
    on("save_timing", (a) => this.saveFile(a, "timing.json", JSON.stringify({ elapsedSeconds: a.number("elapsedSecs") })));
    on("get_timing", (a) => {
      const text = this.readFile(a, "timing.json");
      if (text === null) return null;
      const value = JSON.parse(text) as unknown;
      if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
      const seconds = (value as { elapsedSeconds?: unknown }).elapsedSeconds;
      return typeof seconds === "number" ? seconds : null;
    });
    on("save_preview", (a) => this.saveImage(a, "preview.png", a.text("previewB64"), "Failed to decode preview"));
    on("get_preview", (a) => this.readFile(a, "preview.png"));
    on("save_thumbnail", (a) => this.saveImage(a, "thumb.jpg", a.text("thumbnailB64"), "Failed to decode thumbnail"));
    on("get_thumbnail", (a) => this.readFile(a, "thumb.jpg"));
  }

  // ---- rows ----

  private row(id: string): ProjectRow | undefined {
    return this.projects.find((p) => p.id === id);
  }

  /** The record with the native key order. */
  private record(row: ProjectRow): Project {
    return {
      id: row.id,
      name: row.name,
      video_path: row.video_path,
      video_original_name: row.video_original_name,
      status: row.status,
      progress: row.progress,
      has_poi: row.poi !== null,
      results_json: row.results_json,
      created_at: row.created_at,
      updated_at: row.updated_at,
    };
  }

  /** Newest first, as the native list is ordered by creation time. */
  private getProjects(): Project[] {
    return this.projects
      .map((row, index) => ({ row, index }))
      .sort((a, b) => (a.row.created_at === b.row.created_at ? b.index - a.index : a.row.created_at < b.row.created_at ? 1 : -1))
      .map(({ row }) => this.record(row));
  }

  /** An UPDATE of one project: no row is no failure. */
  private update(id: string, changes: Partial<ProjectRow>): null {
    const row = this.row(id);
    if (row) Object.assign(row, changes, { updated_at: sqliteDateTime(this.now()) });
    return null;
  }

  private deleteProject(id: string): null {
    projectDir(id);
    this.frames = this.frames.filter((f) => f.project_id !== id);
    this.edits.delete(id);
    const index = this.projects.findIndex((p) => p.id === id);
    if (index >= 0) this.projects.splice(index, 1);
    for (const key of [...this.files.keys()]) if (key.startsWith(`${id}/`)) this.files.delete(key);
    return null;
  }

  private resetProjectAnalysis(id: string): null {
    projectDir(id);
    this.frames = this.frames.filter((f) => f.project_id !== id);
    this.edits.delete(id);
    this.update(id, { results_json: null, status: "idle", progress: 0 });
    this.files.delete(`${id}/logs.json`);
    this.files.delete(`${id}/timing.json`);
    return null;
  }

  private requireProject(id: string, prefix: string): void {
    if (!this.row(id)) fail(`${prefix}: ${FOREIGN_KEY}`);
  }

  private saveFrameResult(a: FakeArgs): number {
    const projectId = a.text("projectId");
    const row: FrameResult = {
      id: 0,
      project_id: projectId,
      frame_index: a.integer("frameIndex"),
      timestamp: a.number("timestamp"),
      has_ball: a.boolean("hasBall"),
      conf: a.optNumber("conf"),
      pos_x: a.optNumber("posX"),
      pos_y: a.optNumber("posY"),
      detections_json: a.optText("detectionsJson"),
      preview_b64: a.optText("previewB64"),
    };
    this.requireProject(projectId, "Failed to save frame result");
    row.id = this.nextFrameId++;
    this.frames.push(row);
    return row.id;
  }

  /** One transaction: every row or none. */
  private saveFrameResults(a: FakeArgs): null {
    const projectId = a.text("projectId");
    const rows = a.required("rows");
    if (!Array.isArray(rows)) return a.fail("rows", typeError(rows, "a sequence"));
    const decoded = rows.map((value) => decodeRow(a, value));
    if (decoded.length === 0) return null;
    this.requireProject(projectId, "Failed to save frame result");
    for (const r of decoded) this.frames.push({ id: this.nextFrameId++, project_id: projectId, ...r, detections_json: null, preview_b64: null });
    return null;
  }

  private writeEdit(a: FakeArgs, prefix: string, asSource: boolean): null {
    const projectId = a.text("projectId");
    const intervals = a.text("intervalsJson");
    this.requireProject(projectId, prefix);
    const stamp = sqliteDateTime(this.now());
    const edit = this.edits.get(projectId);
    if (edit) {
      edit.intervals_json = intervals;
      if (asSource) edit.source_intervals_json = intervals;
      edit.updated_at = stamp;
    } else {
      this.edits.set(projectId, {
        project_id: projectId,
        intervals_json: intervals,
        source_intervals_json: asSource ? intervals : null,
        created_at: stamp,
        updated_at: stamp,
      });
    }
    return null;
  }

  // ---- workspace files ----

  private saveFile(a: FakeArgs, name: string, content: string): null {
    const projectId = a.text("projectId");
    createdProjectDir(projectId, "Failed to create project dir");
    this.files.set(`${projectId}/${name}`, content);
    return null;
  }

  private saveImage(a: FakeArgs, name: string, base64: string, decodePrefix: string): null {
    const projectId = a.text("projectId");
    createdProjectDir(projectId, "Failed to create project dir");
    const refusal = base64Refusal(base64);
    if (refusal !== null) fail(`${decodePrefix}: ${refusal}`);
    this.files.set(`${projectId}/${name}`, base64);
    return null;
  }

  private readFile(a: FakeArgs, name: string): string | null {
    const projectId = projectDir(a.text("projectId"));
    return this.files.get(`${projectId}/${name}`) ?? null;
  }
}

type DecodedRow = Pick<FrameResult, "frame_index" | "timestamp" | "has_ball" | "conf" | "pos_x" | "pos_y">;

// One batch row with the native decoder's texts: an object with camelCase keys (its members
// decoded in order, then the three required ones looked for) or an array of the six values.
function decodeRow(a: FakeArgs, value: unknown): DecodedRow {
  const refuse = (reason: string): never => a.fail("rows", reason);
  const i64 = (v: unknown) => (typeof v === "number" && Number.isInteger(v) ? v : refuse(typeError(v, "i64")));
  const f64 = (v: unknown) => (typeof v === "number" ? v : refuse(typeError(v, "f64")));
  const bool = (v: unknown) => (typeof v === "boolean" ? v : refuse(typeError(v, "a boolean")));
  const optF64 = (v: unknown) => (v === null ? null : f64(v));
  if (Array.isArray(value)) {
    if (value.length < 6) refuse(`invalid length ${value.length}, expected struct FrameResultRow with 6 elements`);
    if (value.length > 6) refuse(`invalid length ${value.length}, expected fewer elements in array`);
    return {
      frame_index: i64(value[0]),
      timestamp: f64(value[1]),
      has_ball: bool(value[2]),
      conf: optF64(value[3]),
      pos_x: optF64(value[4]),
      pos_y: optF64(value[5]),
    };
  }
  if (typeof value !== "object" || value === null) return refuse(typeError(value, "struct FrameResultRow"));
  const row: Partial<DecodedRow> = { conf: null, pos_x: null, pos_y: null };
  for (const [key, v] of Object.entries(value)) {
    if (key === "frameIndex") row.frame_index = i64(v);
    else if (key === "timestamp") row.timestamp = f64(v);
    else if (key === "hasBall") row.has_ball = bool(v);
    else if (key === "conf") row.conf = optF64(v);
    else if (key === "posX") row.pos_x = optF64(v);
    else if (key === "posY") row.pos_y = optF64(v);
  }
  const { frame_index, timestamp, has_ball, conf, pos_x, pos_y } = row;
  if (frame_index === undefined) return refuse("missing field `frameIndex`");
  if (timestamp === undefined) return refuse("missing field `timestamp`");
  if (has_ball === undefined) return refuse("missing field `hasBall`");
  return { frame_index, timestamp, has_ball, conf: conf ?? null, pos_x: pos_x ?? null, pos_y: pos_y ?? null };
}
