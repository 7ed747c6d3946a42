// The project workspace's video work, apart from React: opening a project's video (its stored
// preview when it is not black, else a new one from the video), loading it, and picking a new
// one with the native dialog. Each step reports to the workspace through `update` and `log`.
import type { Project } from "@/bridge/types/store";
import type { OpenDialogOptions } from "@/bridge/desktop";
import { LOAD_ERROR_TEXT, type GrabOptions } from "@/projects/frame-capture";
import type { Roi } from "@/projects/roi-geometry";
import { dataUrlBase64, jpegDataUrl } from "@/projects/thumbnail-cache";
import { isCodecText, isSourceUnavailableText } from "@/projects/workspace-state";
import { errorText } from "@/ui/error-text";

/** The workspace state these steps change. */
export interface WorkspaceVideoState {
  videoSrc: string | null;
  roi: Roi | null;
  error: string | null;
  loading: boolean;
  previewImage: string | null;
  sourceUnavailable: boolean;
}

export interface WorkspaceVideoDeps {
  getPreview(projectId: string): Promise<string | null>;
  savePreview(projectId: string, base64: string): Promise<unknown>;
  getPoi(id: string): Promise<Roi | null>;
  createProject(name: string): Promise<Project>;
  updateProjectVideoPath(id: string, path: string): Promise<unknown>;
  updateProjectStatus(id: string, status: string, progress: number): Promise<unknown>;
  importVideo(projectId: string, path: string): Promise<string>;
  openFileDialog(options: OpenDialogOptions): Promise<string | null>;
  grabFrameAt(url: string, options: GrabOptions): Promise<string>;
  isBlankImage(dataUrl: string): Promise<boolean>;
  videoUrl(path: string): string;
  /** Drops the project's thumbnail and failed keys, so that a new one is made. */
  forgetThumbnail(projectId: string): void;
  clearAnalysisSnapshot(projectId: string): void;
  isIOS(): boolean;
  /** The video server's status for a video's URL. */
  probeVideo(url: string): Promise<number>;
}

export interface WorkspaceVideoContext {
  deps: WorkspaceVideoDeps;
  update(patch: Partial<WorkspaceVideoState>): void;
  /** Appends a line to the workspace's log. */
  log(message: string): void;
}

export const NEW_PROJECT_NAME = "Progetto senza titolo";
export const CODEC_TEXT = "Questo file non si può usare come video. Formati supportati: MP4, MOV, WebM.";
export const VIDEO_FILTERS = [{ name: "Video", extensions: ["mp4", "mov", "avi", "mkv", "webm"] }];
const PREVIEW_TIMEOUT_MS = 15_000;

/** The last component of a path, split at "/" or "\". */
export function lastPathComponent(path: string, fallback: string): string {
  const name = path.split(/[/\\]/).pop() ?? "";
  return name === "" ? fallback : name;
}

const videoName = (path: string) => lastPathComponent(path, "video.mp4");

async function readStoredRoi(ctx: WorkspaceVideoContext, projectId: string): Promise<void> {
  const roi = await ctx.deps.getPoi(projectId);
  if (roi) ctx.update({ roi });
}

/** A project with a video path is opened: its stored preview when there is one and it is not
 *  black, else a new preview from the video. */
export async function openProjectVideo(ctx: WorkspaceVideoContext, projectId: string, path: string): Promise<void> {
  let stored: string | null;
  try {
    stored = await ctx.deps.getPreview(projectId);
  } catch {
    stored = null;
  }
  if (stored) {
    const url = jpegDataUrl(stored);
    const blank = await ctx.deps.isBlankImage(url).catch(() => false);
    if (!blank) {
      ctx.update({ previewImage: url });
      ctx.log("Anteprima caricata dal database");
      await loadVideo(ctx, projectId, path);
      return;
    }
  }
  await loadVideoWithNewPreview(ctx, projectId, path);
}

export async function loadVideo(ctx: WorkspaceVideoContext, projectId: string, path: string): Promise<void> {
  ctx.update({ loading: true, sourceUnavailable: false });
  ctx.log(`Caricamento video: ${path}`);
  try {
    ctx.update({ videoSrc: ctx.deps.videoUrl(path) });
    ctx.log(`Video caricato: ${videoName(path)}`);
    await readStoredRoi(ctx, projectId);
  } catch (error) {
    const text = errorText(error);
    ctx.log(`Errore caricamento video: ${text}`);
    ctx.update({ error: `Errore caricamento video: ${text}` });
    if (isSourceUnavailableText(text)) {
      console.warn("[Velmora] Source file unavailable:", text);
      ctx.update({ sourceUnavailable: true });
    }
  } finally {
    ctx.update({ loading: false });
  }
}

/** A preview from the video: the frame at min(0.1 s, 5 % of its length), full size. */
function grabPreview(deps: WorkspaceVideoDeps, url: string): Promise<string> {
  return deps.grabFrameAt(url, { at: (duration) => Math.min(0.1, duration * 0.05), quality: 0.85, timeoutMs: PREVIEW_TIMEOUT_MS });
}

export async function loadVideoWithNewPreview(ctx: WorkspaceVideoContext, projectId: string, path: string): Promise<void> {
  ctx.update({ loading: true, sourceUnavailable: false });
  ctx.log(`Caricamento anteprima: ${path}`);
  const name = videoName(path);
  try {
    const url = ctx.deps.videoUrl(path);
    ctx.update({ videoSrc: url });
    const preview = await grabPreview(ctx.deps, url);
    ctx.update({ previewImage: preview });
    ctx.deps.savePreview(projectId, dataUrlBase64(preview)).catch(() => {});
    ctx.log(`Anteprima generata: ${name}`);
    await readStoredRoi(ctx, projectId);
  } catch (error) {
    const text = errorText(error);
    ctx.log(`Errore anteprima: ${text}`);
    if (text === LOAD_ERROR_TEXT && (await isServed(ctx.deps, ctx.deps.videoUrl(path)))) {
      // The file is there: the web view cannot decode it.
      console.warn("[Velmora] Preview unavailable for this codec. Analysis via browser playback will still work where supported.");
      ctx.update({ previewImage: null, error: CODEC_TEXT });
    } else if (isSourceUnavailableText(text)) {
      console.warn("[Velmora] Source file unavailable for preview:", text);
      ctx.update({ sourceUnavailable: true, error: `Errore anteprima: ${text}` });
    } else if (isCodecText(text)) {
      console.warn("[Velmora] Preview unavailable for this codec. Analysis via browser playback will still work where supported.");
      ctx.update({ previewImage: null, error: CODEC_TEXT });
    } else {
      ctx.update({ error: `Errore anteprima: ${text}` });
    }
  } finally {
    ctx.update({ loading: false });
  }
}

/** Whether the video server answers the file (a video element says only that it failed). */
async function isServed(deps: WorkspaceVideoDeps, url: string): Promise<boolean> {
  try {
    const status = await deps.probeVideo(url);
    return status >= 200 && status < 300;
  } catch {
    return false;
  }
}

export interface PickTarget {
  /** Empty for the new-project workspace. */
  projectId: string;
  onProjectCreated(project: Project): void;
  onProjectUpdated(): void;
}

/** The video choice's pick inside the application: the native dialog, then the project (made
 *  when there is none) takes the chosen file. */
export async function pickVideo(ctx: WorkspaceVideoContext, target: PickTarget): Promise<void> {
  const { deps } = ctx;
  const ios = deps.isIOS();
  try {
    if (ios) ctx.update({ loading: true });
    const picked = await deps.openFileDialog({
      multiple: false,
      ...(ios ? { pickerMode: "video" as const } : {}),
      filters: VIDEO_FILTERS,
    });
    if (!picked) return;
    ctx.update({ loading: true });
    ctx.log("Caricamento video in corso...");
    const created = target.projectId ? null : await deps.createProject(NEW_PROJECT_NAME);
    const id = created ? created.id : target.projectId;
    const path = ios ? await deps.importVideo(id, picked) : picked;
    await deps.updateProjectVideoPath(id, path);
    deps.forgetThumbnail(id);
    if (created) {
      target.onProjectCreated({ ...created, video_path: path });
      return;
    }
    const url = deps.videoUrl(path);
    await replacePreview(ctx, id, url);
    ctx.update({ videoSrc: url });
    ctx.log(`Video caricato: ${videoName(path)}`);
    await deps.updateProjectStatus(id, "idle", 0);
    deps.clearAnalysisSnapshot(id);
    target.onProjectUpdated();
    await readStoredRoi(ctx, id);
  } catch (error) {
    const text = errorText(error);
    ctx.log(`Errore caricamento video: ${text}`);
    ctx.update({ error: `Errore: ${text}` });
  } finally {
    ctx.update({ loading: false });
  }
}

/** The preview of a project whose video changed, so that the earlier video's frame does not
 *  stand for the new one; a failure leaves no preview and is only logged. */
async function replacePreview(ctx: WorkspaceVideoContext, projectId: string, url: string): Promise<void> {
  ctx.update({ previewImage: null });
  try {
    const preview = await grabPreview(ctx.deps, url);
    ctx.update({ previewImage: preview });
    await ctx.deps.savePreview(projectId, dataUrlBase64(preview));
  } catch (error) {
    ctx.log(`Errore anteprima: ${errorText(error)}`);
  }
}

/** The play-area editor's video could not be loaded: a file that is gone (the video server
 *  answers 404, or not at all) marks the source unavailable; otherwise the web view cannot decode
 *  it. */
export async function videoFailed(ctx: WorkspaceVideoContext, url: string): Promise<void> {
  let status: number | null = null;
  let text: string;
  try {
    status = await ctx.deps.probeVideo(url);
    text = `HTTP ${status}`;
  } catch (error) {
    text = errorText(error);
  }
  ctx.log(`Errore caricamento video: ${text}`);
  if (status === null || status === 404) {
    console.warn("[Velmora] Source file unavailable:", text);
    ctx.update({ sourceUnavailable: true });
  } else {
    ctx.update({ error: CODEC_TEXT });
  }
}
