// Wire types of the project store's commands (snake_case records, camelCase batch rows).

export interface Project {
  id: string;
  name: string;
  video_path: string | null;
  video_original_name: string | null;
  status: string;
  progress: number;
  has_poi: boolean;
  results_json: string | null;
  /** SQLite `datetime('now')` text in UTC: "YYYY-MM-DD HH:MM:SS". */
  created_at: string;
  updated_at: string;
}

/** The play area in source-video pixels. */
export interface PoiData {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface EditData {
  project_id: string;
  intervals_json: string | null;
  source_intervals_json: string | null;
  created_at: string;
  updated_at: string;
}

export interface FrameResult {
  id: number;
  project_id: string;
  frame_index: number;
  timestamp: number;
  has_ball: boolean;
  conf: number | null;
  pos_x: number | null;
  pos_y: number | null;
  detections_json: string | null;
  preview_b64: string | null;
}

/** One element of a `save_frame_results` batch. */
export interface FrameResultRow {
  frameIndex: number;
  timestamp: number;
  hasBall: boolean;
  conf: number | null;
  posX: number | null;
  posY: number | null;
}

/** One analysis log line; `time` is ISO-8601 text on the wire. */
export interface LogEntry {
  time: string;
  message: string;
}

/** An interval in seconds of video. */
export interface VideoInterval {
  start: number;
  end: number;
}

/** The summary stored as `results_json`. */
export interface AnalysisResults {
  intervals: VideoInterval[];
  totalDetections: number;
  elapsedSeconds: number;
}
