// Wire types of the export command and its progress event.

export type ExportStage = "probe" | "extract" | "concat" | "done";

/** The payload of the "export-progress" event. */
export interface ExportProgress {
  stage: ExportStage;
  current: number;
  total: number;
  /** A fraction from 0 to 1; absent when not known. */
  percent?: number | null;
}

/** The answer of `export_trimmed_video`. */
export interface ExportResult {
  outputPath: string;
  totalSeconds: number;
}
