// One wrapper per project-store and export command; argument keys are camelCase exactly as the
// commands take them (`id` for some, `projectId` for others).
import { invokeCommand } from "@/bridge/invoke";
import type { ExportResult } from "@/bridge/types/export";
import type { EditData, FrameResult, FrameResultRow, PoiData, Project } from "@/bridge/types/store";

export function getProjects(): Promise<Project[]> {
  return invokeCommand("get_projects");
}

export function getProject(id: string): Promise<Project | null> {
  return invokeCommand("get_project", { id });
}

export function createProject(name: string): Promise<Project> {
  return invokeCommand("create_project", { name });
}

export function updateProjectName(id: string, name: string): Promise<null> {
  return invokeCommand("update_project_name", { id, name });
}

export function updateProjectStatus(id: string, status: string, progress: number): Promise<null> {
  return invokeCommand("update_project_status", { id, status, progress });
}

export function updateProjectVideoPath(id: string, videoPath: string): Promise<null> {
  return invokeCommand("update_project_video_path", { id, videoPath });
}

/** Moves the video into the project's folder; answers its new path. */
export function importVideo(projectId: string, path: string): Promise<string> {
  return invokeCommand("import_video", { projectId, path });
}

/** `resultsJson` is the JSON text of `AnalysisResults`. */
export function updateProjectResults(id: string, resultsJson: string): Promise<null> {
  return invokeCommand("update_project_results", { id, resultsJson });
}

export function deleteProject(id: string): Promise<null> {
  return invokeCommand("delete_project", { id });
}

export function resetProjectAnalysis(projectId: string): Promise<null> {
  return invokeCommand("reset_project_analysis", { projectId });
}

export function savePoi(id: string, x: number, y: number, width: number, height: number): Promise<null> {
  return invokeCommand("save_poi", { id, x, y, width, height });
}

export function getPoi(id: string): Promise<PoiData | null> {
  return invokeCommand("get_poi", { id });
}

/** Stores a batch of frame rows; an empty batch makes no call and answers nothing. */
export async function saveFrameResults(projectId: string, rows: FrameResultRow[]): Promise<null | undefined> {
  if (rows.length === 0) return undefined;
  return invokeCommand("save_frame_results", { projectId, rows });
}

/** The project's frame rows in frame order. */
export function getFrameResults(projectId: string): Promise<FrameResult[]> {
  return invokeCommand("get_frame_results", { projectId });
}

export function getLastFrameIndex(projectId: string): Promise<number | null> {
  return invokeCommand("get_last_frame_index", { projectId });
}

/** `logsJson` is the JSON text of a list of `LogEntry`. */
export function saveLogs(projectId: string, logsJson: string): Promise<null> {
  return invokeCommand("save_logs", { projectId, logsJson });
}

export function getLogs(projectId: string): Promise<string | null> {
  return invokeCommand("get_logs", { projectId });
}

export function saveTiming(projectId: string, elapsedSecs: number): Promise<null> {
  return invokeCommand("save_timing", { projectId, elapsedSecs });
}

export function getTiming(projectId: string): Promise<number | null> {
  return invokeCommand("get_timing", { projectId });
}

/** `previewB64` is standard Base64 of JPEG data, without a data-URL prefix. */
export function savePreview(projectId: string, previewB64: string): Promise<null> {
  return invokeCommand("save_preview", { projectId, previewB64 });
}

export function getPreview(projectId: string): Promise<string | null> {
  return invokeCommand("get_preview", { projectId });
}

export function getEditData(projectId: string): Promise<EditData | null> {
  return invokeCommand("get_edit_data", { projectId });
}

/** `intervalsJson` is the JSON text of a list of {start, end} in seconds. */
export function saveEditIntervals(projectId: string, intervalsJson: string): Promise<null> {
  return invokeCommand("save_edit_intervals", { projectId, intervalsJson });
}

export function initEditSource(projectId: string, intervalsJson: string): Promise<null> {
  return invokeCommand("init_edit_source", { projectId, intervalsJson });
}

/** Exports the kept intervals (all of them when no indices are given). */
export function exportTrimmedVideo(projectId: string, outputPath: string, selectedIndices: number[] | null = null): Promise<ExportResult> {
  return invokeCommand("export_trimmed_video", { projectId, outputPath, selectedIndices });
}

export function saveThumbnail(projectId: string, thumbnailB64: string): Promise<null> {
  return invokeCommand("save_thumbnail", { projectId, thumbnailB64 });
}

export function getThumbnail(projectId: string): Promise<string | null> {
  return invokeCommand("get_thumbnail", { projectId });
}
