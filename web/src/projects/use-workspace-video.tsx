// The project workspace's video wiring: the workspace state that the video steps change, the
// project's video opened once (again only after its path was cleared), the pick through the native
// dialog or, in development builds outside the application, the page's own file input, and the
// play-area video's failure.
"use client";

import * as React from "react";

import * as commands from "@/bridge/commands";
import { openFileDialog } from "@/bridge/desktop";
import { isIOSPlatform } from "@/bridge/platform";
import { isInsideShell } from "@/bridge/shell";
import type { Project } from "@/bridge/types/store";
import { videoUrl } from "@/bridge/video-url";
import type { LogLine } from "@/projects/analysis-log";
import { grabFrameAt, isBlankImage } from "@/projects/frame-capture";
import { thumbnailCache } from "@/projects/thumbnail-cache";
import {
  openProjectVideo,
  pickVideo,
  videoFailed,
  type WorkspaceVideoContext,
  type WorkspaceVideoDeps,
  type WorkspaceVideoState,
} from "@/projects/workspace-video";
import { clearAnalysisSnapshot } from "@/runs/analysis-run-manager";

/** The video server's status for a video's URL. */
async function probeVideo(url: string): Promise<number> {
  const answer = await fetch(url, { headers: { Range: "bytes=0-0" } });
  await answer.body?.cancel().catch(() => {});
  return answer.status;
}

const pageDeps: WorkspaceVideoDeps = {
  ...commands,
  openFileDialog,
  grabFrameAt: (url, options) => grabFrameAt(url, options),
  isBlankImage,
  videoUrl,
  forgetThumbnail: (id) => thumbnailCache.forgetProject(id),
  clearAnalysisSnapshot,
  isIOS: () => isIOSPlatform(),
  probeVideo,
};

const INITIAL: WorkspaceVideoState = {
  videoSrc: null,
  roi: null,
  error: null,
  loading: false,
  previewImage: null,
  sourceUnavailable: false,
};

const merge = (state: WorkspaceVideoState, patch: Partial<WorkspaceVideoState>) => ({ ...state, ...patch });

export interface WorkspaceVideoInput {
  projectId: string;
  projectVideoPath: string | null;
  onProjectUpdated: () => void;
  onProjectCreated: (project: Project) => void;
}

export function useWorkspaceVideo({ projectId, projectVideoPath, onProjectUpdated, onProjectCreated }: WorkspaceVideoInput) {
  const [state, update] = React.useReducer(merge, INITIAL);
  const [localLog, setLocalLog] = React.useState<LogLine[]>([]);
  const [pickedUrl, setPickedUrl] = React.useState<string | null>(null);
  const picking = React.useRef(false);
  const fileInput = React.useRef<HTMLInputElement>(null);
  const live = React.useRef(true);
  React.useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const ctx = React.useMemo<WorkspaceVideoContext>(
    () => ({
      deps: pageDeps,
      update: (patch) => live.current && update(patch),
      log: (message) => live.current && setLocalLog((log) => [...log, { time: new Date(), message }]),
    }),
    [],
  );

  // The picked file of the page's own file input (development builds outside the application).
  React.useEffect(() => () => void (pickedUrl && URL.revokeObjectURL(pickedUrl)), [pickedUrl]);
  const clearPicked = () => setPickedUrl(null);

  // The project's video, opened once; again only after the path was cleared.
  const openedFor = React.useRef<string | null>(null);
  React.useEffect(() => {
    if (!projectId) return;
    if (projectVideoPath === null) {
      if (openedFor.current !== null) {
        openedFor.current = null;
        clearPicked();
        update({ videoSrc: null, previewImage: null });
      }
      return;
    }
    if (openedFor.current !== null) return;
    openedFor.current = projectVideoPath;
    clearPicked();
    void openProjectVideo(ctx, projectId, projectVideoPath);
  }, [ctx, projectId, projectVideoPath]);

  const pick = async () => {
    update({ sourceUnavailable: false, error: null });
    if (process.env.NODE_ENV === "development" && !isInsideShell()) {
      fileInput.current?.click();
      return;
    }
    if (picking.current) return;
    picking.current = true;
    try {
      await pickVideo(ctx, { projectId, onProjectCreated, onProjectUpdated });
    } finally {
      picking.current = false;
    }
  };

  /** "Cambia video": the video choice shows again; the stored path stays until a new pick. */
  const changeVideo = () => {
    clearPicked();
    update({ videoSrc: null, roi: null, sourceUnavailable: false });
  };

  const onVideoError = () => {
    const src = state.videoSrc;
    if (!src || !isInsideShell()) return;
    void videoFailed(ctx, src);
  };

  const filePicker =
    process.env.NODE_ENV === "development" ? (
      <input
        ref={fileInput}
        type="file"
        accept="video/*"
        hidden
        onChange={(e) => {
          const file = e.currentTarget.files?.[0];
          e.currentTarget.value = "";
          if (!file) return;
          const url = URL.createObjectURL(file);
          setPickedUrl(url);
          update({ videoSrc: url });
          ctx.log(`Video caricato: ${file.name}`);
        }}
      />
    ) : null;

  return { state, update, ctx, localLog, setLocalLog, live, pick, changeVideo, onVideoError, filePicker };
}
