"use client";
// The editor screen of a project: player, timeline and segment list over the project's intervals,
// with their loading and autosave, the tools and the export.

import { CircleAlert, LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from "react";

import { isMacPlatform } from "@/bridge/platform";
import { isInsideShell } from "@/bridge/shell";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/ui/dialog";
import { toastError } from "@/ui/toaster";
import { TooltipProvider } from "@/ui/tooltip";

import type { DesktopTimelineHandle } from "./desktop-timeline";
import { EditSummary } from "./edit-summary";
import type { EditTool } from "./edit-tools";
import type { EditorShortcutAction } from "./editor-shortcuts";
import { ExportConfirmDialog } from "./export-controls";
import { ExportFlow, isExportActive } from "./export-flow";
import type { ExportVariant } from "./export-names";
import { ExportProgressDialog } from "./export-progress-dialog";
import { effectiveSelection, singleSelectionIndex } from "./export-selection";
import { editorToolAvailability, initialIntervalEditorState, intervalEditorReducer, type EditorToolAvailability } from "./interval-editor";
import { intervalIndexAt, keptSeconds, reductionPercent, type Interval } from "./interval-list";
import { PlayerCard } from "./player-card";
import { PlayerController } from "./player-controller";
import { TimelineCard } from "./timeline-card";
import { EXPORT_SOURCE_MISSING_TOOLTIP } from "./timeline-tools";
import { TouchEditorPanel } from "./touch-editor-panel";
import type { TouchTimelineHandle } from "./touch-timeline";
import { useCoarsePointer } from "./use-coarse-pointer";
import { useEditProject } from "./use-edit-project";
import { useEditorShortcuts } from "./use-editor-shortcuts";
import { usePlayerState, usePlayerTimeValue } from "./use-player";

export interface EditingViewProps {
  projectId: string;
  /** Used for export file names and the export notification. */
  projectName: string;
  /** The project's video (`video_path`), or null. */
  projectVideoPath: string | null;
  /** The project's `results_json` (an analysis summary), or null. */
  projectResultsJson: string | null;
  /** Each change to a new value opens the details dialog on a touch screen. */
  detailsRequest?: number;
  /** Told the screen shown: the editor, or the export while its dialog is open. */
  onScreenChange?: (screen: "editor" | "export") => void;
}

const TOOLS: ReadonlyArray<keyof EditorToolAvailability> = ["insert", "split", "delete", "setStart", "setEnd", "undo", "redo"];

function availabilityKey(availability: EditorToolAvailability): string {
  return TOOLS.map((tool) => (availability[tool] ? "1" : "0")).join("");
}

function availabilityFromKey(key: string): EditorToolAvailability {
  return Object.fromEntries(TOOLS.map((tool, i) => [tool, key[i] === "1"])) as EditorToolAvailability;
}

/** The editor screen of one project (mount it keyed by the project id). */
export function EditingView({ projectId, projectName, projectVideoPath, projectResultsJson, detailsRequest = 0, onScreenChange }: EditingViewProps) {
  const coarse = useCoarsePointer();
  const [controller] = useState(() => new PlayerController());
  const [isMac] = useState(() => isMacPlatform());
  const [editor, dispatch] = useReducer(intervalEditorReducer, [], initialIntervalEditorState);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const { load, sourceMissing, setSourceMissing, saveStatus, autosave } = useEditProject({
    projectId,
    projectVideoPath,
    projectResultsJson,
    intervals: editor.intervals,
    dispatch,
  });
  const [exportFlow] = useState(() => new ExportFlow());
  const exportState = useSyncExternalStore(exportFlow.subscribe, exportFlow.getState, exportFlow.getState);
  const { duration } = usePlayerState(controller);
  const desktopTimeline = useRef<DesktopTimelineHandle>(null);
  const touchTimeline = useRef<TouchTimelineHandle>(null);
  const positioned = useRef(false);
  const latest = useRef(editor);
  latest.current = editor;
  const shownScreen = exportState.open ? "export" : "editor";
  useEffect(() => {
    onScreenChange?.(shownScreen);
  }, [shownScreen, onScreenChange]);

  useEffect(() => {
    exportFlow.activate();
    return () => exportFlow.dispose();
  }, [exportFlow]);

  useEffect(() => {
    controller.setIntervals(editor.hasSourceIntervals ? editor.intervals : []);
  }, [controller, editor.hasSourceIntervals, editor.intervals]);

  const revealTime = useCallback((t: number) => {
    desktopTimeline.current?.revealTime(t);
    touchTimeline.current?.revealTime(t);
  }, []);

  // Once per mount, when the video's duration is known: the playhead goes to the first interval.
  useEffect(() => {
    if (positioned.current || load.loading || load.error !== null || !(duration > 0)) return;
    positioned.current = true;
    if (editor.intervals.length === 0) return;
    const first = Math.min(...editor.intervals.map((interval) => interval.start));
    controller.seek(first);
    revealTime(first);
  }, [controller, duration, editor.intervals, load.loading, load.error, revealTime]);

  // The details dialog opens on each new request, not on the first value.
  const lastRequest = useRef(detailsRequest);
  useEffect(() => {
    if (detailsRequest === lastRequest.current) return;
    lastRequest.current = detailsRequest;
    if (coarse) setDetailsOpen(true);
  }, [detailsRequest, coarse]);

  const currentIndex = usePlayerTimeValue(
    controller,
    useCallback((t: number) => intervalIndexAt(editor.intervals, t), [editor.intervals]),
  );
  const availability = availabilityFromKey(
    usePlayerTimeValue(
      controller,
      useCallback((t: number) => availabilityKey(editorToolAvailability(editor, t, duration)), [editor, duration]),
    ),
  );

  const runTool = useCallback(
    (action: EditTool | EditorShortcutAction) => {
      if (action === "undo" || action === "redo") dispatch({ type: action });
      else dispatch({ type: "tool", tool: action, time: controller.getTime(), duration: controller.getState().duration });
    },
    [controller],
  );

  useEditorShortcuts({
    isMac,
    insideInterval: () => intervalIndexAt(latest.current.intervals, controller.getTime()) !== -1,
    onShortcut: runTool,
  });

  const startExport = (variant: ExportVariant) => {
    const state = latest.current;
    void exportFlow.start({
      variant,
      projectId,
      projectName,
      intervals: state.intervals,
      selection: state.exportSelection,
      currentIndex: intervalIndexAt(state.intervals, controller.getTime()),
      prepare: () => autosave.settle(),
    });
  };

  const onVideoError = () => {
    console.error("[Velmora] Video source failed to load:", load.videoSrc);
    if (!isInsideShell()) return;
    setSourceMissing(true);
    toastError("Video sorgente non disponibile", "Il file originale è stato spostato o eliminato.");
  };

  if (load.loading) {
    return (
      <div data-slot="editing-view" className="flex flex-1 items-center justify-center gap-2 text-callout text-muted-foreground">
        <LoaderCircle className="size-4 animate-spin" strokeWidth={1.7} />
        Caricamento editor video...
      </div>
    );
  }
  if (load.error !== null) {
    return (
      <div data-slot="editing-view" className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center text-callout">
        <CircleAlert className="size-6 text-destructive" strokeWidth={1.7} />
        <p data-slot="editing-view-error">{load.error}</p>
      </div>
    );
  }

  const { intervals, exportSelection, hasSourceIntervals } = editor;
  const selection = effectiveSelection(exportSelection, intervals.length);
  const kept = keptSeconds(intervals);
  // A project whose video is gone has nothing to cut: its export cannot start.
  const exportsPossible = hasSourceIntervals && !isExportActive(exportState) && !sourceMissing;
  const exportButtons = {
    enabled: exportsPossible,
    segmentsEnabled: selection.length > 0 || currentIndex !== -1,
    onExport: () => startExport("full"),
    onExportSegments: () => setConfirmOpen(true),
  };
  const timelineDuration = duration > 0 ? duration : 1;
  const gesture = {
    onChangeIntervals: (list: Interval[]) => dispatch({ type: "commit", intervals: list }),
    onBeginEditGesture: () => dispatch({ type: "beginGesture" }),
    onEndEditGesture: () => dispatch({ type: "endGesture" }),
  };
  const summary = (
    <EditSummary videoDuration={duration} totalIntervalsSeconds={kept} intervalCount={intervals.length} reductionPct={reductionPercent(duration, kept)} />
  );

  return (
    <TooltipProvider delay={500}>
      <div data-slot="editing-view" className="flex min-h-0 flex-1 flex-col gap-3 p-3 touch:landscape:flex-row">
        <PlayerCard
          coarse={coarse}
          controller={controller}
          videoSrc={load.videoSrc}
          sourceMissing={sourceMissing}
          onVideoError={onVideoError}
          summary={summary}
          intervals={intervals}
          currentIndex={currentIndex}
          selection={selection}
          onRowActivate={(index) => {
            dispatch({ type: "selectOnly", index });
            controller.pause();
            controller.seek(intervals[index].start);
            revealTime(intervals[index].start);
          }}
        />
        {coarse ? (
          <div className="flex min-w-0 flex-col gap-2 touch:landscape:w-[min(420px,52%)]">
            <TouchEditorPanel
              availability={availability}
              hasSourceIntervals={hasSourceIntervals}
              onTool={runTool}
              exportButtons={exportButtons}
              timelineRef={touchTimeline}
              timeline={{
                duration: timelineDuration,
                player: controller,
                intervals,
                selectedIndex: singleSelectionIndex(exportSelection, intervals.length),
                onSelectOnly: (index) => dispatch({ type: "selectOnly", index }),
                onClearSelection: () => dispatch({ type: "clearSelection" }),
                disabled: !hasSourceIntervals,
                ...gesture,
              }}
            />
            {saveStatus === "error" && <p className="px-2 text-callout text-destructive">Errore salvataggio</p>}
          </div>
        ) : (
          <TimelineCard
            availability={availability}
            isMac={isMac}
            onTool={runTool}
            exportButtons={exportButtons}
            exportUnavailable={sourceMissing ? EXPORT_SOURCE_MISSING_TOOLTIP : null}
            hasSourceIntervals={hasSourceIntervals}
            saveStatus={saveStatus}
            timelineRef={desktopTimeline}
            timeline={{
              duration: timelineDuration,
              timeSource: controller,
              intervals,
              onChangeTime: (t) => controller.seek(t),
              onPausePlayback: () => controller.pause(),
              disabled: !hasSourceIntervals,
              currentIntervalIndex: currentIndex,
              selectedIntervalIds: selection,
              onToggleIntervalSelection: (index, additive) => dispatch({ type: "toggleSelection", index, additive }),
              onClearIntervalSelection: () => dispatch({ type: "clearSelection" }),
              ...gesture,
            }}
          />
        )}
        <ExportProgressDialog open={exportState.open} progress={exportState.progress} error={exportState.error} onClose={() => exportFlow.close()} />
        <ExportConfirmDialog open={confirmOpen} onOpenChange={setConfirmOpen} onConfirm={() => startExport("selection")} />
        {coarse && (
          <Dialog open={detailsOpen} onOpenChange={setDetailsOpen}>
            <DialogContent>
              <DialogHeader>
                <DialogTitle>Dettagli progetto</DialogTitle>
              </DialogHeader>
              {summary}
            </DialogContent>
          </Dialog>
        )}
      </div>
    </TooltipProvider>
  );
}
