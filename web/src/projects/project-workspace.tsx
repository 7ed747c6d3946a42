"use client";
// A project until its analysis completes: the video choice, the play-area editor or the analysis's
// progress.

import * as React from "react";

import { nativeEngineInfo, prepareNativeEngine } from "@/analysis/native-run";
import * as commands from "@/bridge/commands";
import { isIOSPlatform } from "@/bridge/platform";
import { isInsideShell } from "@/bridge/shell";
import type { Project } from "@/bridge/types/store";
import { videoUrl } from "@/bridge/video-url";
import { useCoarsePointer } from "@/editor/use-coarse-pointer";
import { parseStoredLog } from "@/projects/analysis-log";
import { AnalysisProgressView } from "@/projects/analysis-progress-view";
import { PlayAreaScreen } from "@/projects/play-area-screen";
import type { RoiEditorHandle } from "@/projects/roi-editor";
import { dataUrlBase64, thumbnailCache, THUMBNAIL_QUALITY, THUMBNAIL_WIDTH } from "@/projects/thumbnail-cache";
import { useAnalysisState } from "@/projects/use-analysis-state";
import { useTimeLeft } from "@/projects/use-time-left";
import { useWorkspaceVideo } from "@/projects/use-workspace-video";
import { VideoChoice } from "@/projects/video-choice";
import { CODEC_TEXT } from "@/projects/workspace-video";
import { INTERRUPTED_TEXT, progressKind, runView, screenName, shownPercent, workspaceScreen } from "@/projects/workspace-state";
import { pauseAnalysis, startAnalysis } from "@/runs/analysis-run-manager";
import { engineFor, getState as getEngineState, subscribe as subscribeEngine } from "@/runs/engine-selection-store";
import { useScreenTimer } from "@/frame/use-screen-timer";
import { errorText } from "@/ui/error-text";

export interface ProjectWorkspaceProps {
  /** Empty for the workspace of no project. */
  projectId: string;
  projectVideoPath: string | null;
  /** As the run manager resolves them. */
  projectStatus: string;
  projectProgress: number;
  onProjectUpdated: () => void;
  onProjectCreated: (project: Project) => void;
  /** Told whether the project's video can be used: false while it is gone or cannot be decoded. */
  onVideoUsableChange?: (usable: boolean) => void;
}

/** What a project shows until its analysis completes: the video choice, the play-area editor or
 *  the analysis's progress. Mount one per project. */
export function ProjectWorkspace({
  projectId,
  projectVideoPath,
  projectStatus,
  projectProgress,
  onProjectUpdated,
  onProjectCreated,
  onVideoUsableChange,
}: ProjectWorkspaceProps) {
  const touch = useCoarsePointer();
  const analysis = useAnalysisState();
  const { state, update, ctx, localLog, setLocalLog, live, pick, changeVideo, onVideoError, filePicker } = useWorkspaceVideo({
    projectId,
    projectVideoPath,
    onProjectUpdated,
    onProjectCreated,
  });
  const [starting, setStarting] = React.useState(false);
  // One state for a file that cannot be used: its error, no loading text, and a header that does
  // not call the project ready.
  const unusable = state.error === CODEC_TEXT;
  const usable = !unusable && !state.sourceUnavailable;
  React.useEffect(() => {
    onVideoUsableChange?.(usable);
  }, [usable, onVideoUsableChange]);
  const [backgroundSlower, setBackgroundSlower] = React.useState(false);

  const snapshot = projectId ? analysis.runs.get(projectId) : undefined;
  const run = runView(snapshot, projectStatus, projectProgress);
  const logs = snapshot?.logs ?? localLog;
  const screen = workspaceScreen(run, projectStatus, state.videoSrc !== null, state.sourceUnavailable);
  const kind = progressKind(run, projectStatus);
  const percent = shownPercent(run.progress);
  useScreenTimer(screenName(screen));
  const timeLeft = useTimeLeft(screen === "progress" && kind === "running", percent);

  // The log of an interrupted analysis continues in the next run.
  React.useEffect(() => {
    if (!projectId || (projectStatus !== "paused" && projectStatus !== "error")) return;
    let current = true;
    commands.getLogs(projectId).then(
      (text) => {
        if (!current) return;
        try {
          setLocalLog(parseStoredLog(text));
        } catch {
          // The log is not readable: it starts afresh.
        }
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [projectId, projectStatus, setLocalLog]);

  // The native engine loads its sessions ahead of the analysis, once per project.
  const prepared = React.useRef(false);
  const needsEngine = isInsideShell() && projectStatus !== "completed";
  React.useEffect(() => {
    if (!needsEngine) return;
    const check = () => {
      const { status } = getEngineState();
      if (prepared.current || status === "loading" || status === "testing") return;
      if (engineFor().engine !== "native") return;
      prepared.current = true;
      prepareNativeEngine();
    };
    check();
    return subscribeEngine(check);
  }, [needsEngine]);

  // iOS only: whether the analysis goes on, more slowly, with the app in the background.
  const runningOnIOS = run.running && isIOSPlatform();
  React.useEffect(() => {
    if (!runningOnIOS) return;
    let current = true;
    nativeEngineInfo().then((info) => current && "backgroundSlower" in info && setBackgroundSlower(Boolean(info.backgroundSlower)));
    return () => {
      current = false;
    };
  }, [runningOnIOS]);

  const start = async (progress?: number) => {
    const src = state.videoSrc ?? (projectVideoPath ? videoUrl(projectVideoPath) : null);
    if (!src) return;
    update({ error: null });
    setStarting(true);
    try {
      await startAnalysis(projectId, {
        videoSrc: src,
        roi: state.roi,
        showPreview: true,
        logs,
        progress: progress ?? (run.paused ? run.progress : 0),
      });
    } catch (error) {
      update({ error: errorText(error) });
    } finally {
      if (live.current) setStarting(false);
    }
  };

  const analyze = (time: number, editor: RoiEditorHandle | null) => {
    if (time !== 0 && editor) {
      const preview = editor.captureFrame({ quality: 0.85 });
      const thumbnail = editor.captureFrame({ maxWidth: THUMBNAIL_WIDTH, quality: THUMBNAIL_QUALITY });
      if (preview && thumbnail) {
        update({ previewImage: preview });
        commands
          .savePreview(projectId, dataUrlBase64(preview))
          .catch((error: unknown) => console.warn("[Velmora] Could not save the chosen preview frame:", error));
        if (projectVideoPath)
          thumbnailCache
            .storeThumbnail(projectId, projectVideoPath, thumbnail)
            .catch((error: unknown) => console.warn("[Velmora] Could not save the chosen thumbnail:", error));
      }
    }
    void start(0);
  };

  let body: React.ReactNode;
  if (screen === "progress") {
    body = (
      <AnalysisProgressView
        kind={kind}
        percent={percent}
        previewImageUrl={snapshot?.previewUrl ?? state.previewImage}
        roi={state.roi}
        error={snapshot?.error ?? state.error ?? (kind === "error" ? INTERRUPTED_TEXT : null)}
        pauseReason={run.paused ? (snapshot?.pauseReason ?? null) : null}
        timeLeft={timeLeft}
        backgroundSlower={backgroundSlower}
        isStarting={starting}
        isPausing={run.pausing}
        onPause={() => void pauseAnalysis(projectId)}
        onResume={() => void start()}
        onRetry={() => {
          ctx.log("Nuovo tentativo dopo l'errore");
          void start(projectProgress);
        }}
      />
    );
  } else if (screen === "play-area") {
    body = (
      <PlayAreaScreen
        videoSrc={state.videoSrc!}
        roi={state.roi}
        onRoiChange={(roi) => update({ roi })}
        onChangeVideo={changeVideo}
        onAnalyze={analyze}
        isStarting={starting}
        error={state.error}
        onVideoError={onVideoError}
        unusable={unusable}
        touch={touch}
      />
    );
  } else {
    body = (
      <VideoChoice
        loadingLabel={state.loading ? (isIOSPlatform() ? "Preparazione del video…" : "Caricamento in corso...") : null}
        error={state.error}
        sourceUnavailable={state.sourceUnavailable}
        onPick={() => void pick()}
      />
    );
  }

  return (
    <div data-slot="project-workspace" data-screen={screen} className="flex min-h-0 flex-1 flex-col">
      {body}
      {filePicker}
    </div>
  );
}
