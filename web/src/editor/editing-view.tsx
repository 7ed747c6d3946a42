"use client";
// The editor screen of a project: player, timeline and segment list over the project's intervals,
// with their loading and autosave, the tools and the export.

import { CircleAlert, FileText, LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from "react";

import { getEditData, initEditSource, saveEditIntervals } from "@/bridge/commands";
import { isMacPlatform } from "@/bridge/platform";
import { isInsideShell } from "@/bridge/shell";
import { cn } from "@/ui/cn";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/ui/dialog";
import { errorText } from "@/ui/error-text";
import { toastError } from "@/ui/toaster";
import { TooltipProvider } from "@/ui/tooltip";

import { DesktopTimeline, type DesktopTimelineHandle } from "./desktop-timeline";
import { EditAutosave } from "./edit-autosave";
import { queueEditCommand } from "./edit-command-queue";
import { loadEditIntervals } from "./edit-load";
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
import { PlayerController } from "./player-controller";
import { PlayerView } from "./player-view";
import { SaveBadge } from "./save-badge";
import { SegmentList } from "./segment-list";
import { TimelineTools } from "./timeline-tools";
import { NO_RALLIES_TEXT, TouchEditorPanel } from "./touch-editor-panel";
import type { TouchTimelineHandle } from "./touch-timeline";
import { useCoarsePointer } from "./use-coarse-pointer";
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

interface LoadState {
  loading: boolean;
  error: string | null;
  videoSrc: string | null;
}

/** The editor screen of one project (mount it keyed by the project id). */
export function EditingView({ projectId, projectName, projectVideoPath, projectResultsJson, detailsRequest = 0, onScreenChange }: EditingViewProps) {
  const coarse = useCoarsePointer();
  const [controller] = useState(() => new PlayerController());
  const [isMac] = useState(() => isMacPlatform());
  const [editor, dispatch] = useReducer(intervalEditorReducer, [], initialIntervalEditorState);
  const [load, setLoad] = useState<LoadState>({ loading: true, error: null, videoSrc: null });
  const [sourceMissing, setSourceMissing] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [autosave] = useState(
    () =>
      new EditAutosave({
        save: saveEditIntervals,
        onSaveFailed: (error) => toastError("Errore salvataggio", errorText(error)),
      }),
  );
  const [exportFlow] = useState(() => new ExportFlow());
  const saveStatus = useSyncExternalStore(autosave.subscribeStatus, autosave.getStatus, autosave.getStatus);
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

  // Loading, again whenever the inputs change; a newer load or leaving cancels an older one.
  useEffect(() => {
    let cancelled = false;
    autosave.unload();
    setLoad((l) => ({ ...l, loading: true, error: null }));
    setSourceMissing(false);
    loadEditIntervals(
      { projectId, videoPath: projectVideoPath, resultsJson: projectResultsJson, insideShell: isInsideShell() },
      {
        getEditData: (id) => queueEditCommand(() => getEditData(id)),
        initEditSource: (id, text) => queueEditCommand(() => initEditSource(id, text)),
      },
      () => cancelled,
    ).then((result) => {
      if (!result || cancelled) return;
      if (result.kind === "ready") autosave.loaded(projectId, result.intervals);
      dispatch({ type: "load", intervals: result.intervals });
      setLoad({ loading: false, error: result.kind === "error" ? result.text : null, videoSrc: result.videoSrc });
    });
    return () => {
      cancelled = true;
    };
  }, [autosave, projectId, projectVideoPath, projectResultsJson]);

  useEffect(() => autosave.changed(projectId, editor.intervals), [autosave, projectId, editor.intervals]);

  // A waiting save is written when the page hides or goes, and when the editor goes. Closing the
  // window runs only the page's "beforeunload" before the page is torn down, so that counts too.
  useEffect(() => {
    exportFlow.activate();
    const flush = () => autosave.flush();
    const onVisibility = () => {
      if (document.visibilityState === "hidden") flush();
    };
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("pagehide", flush);
      window.removeEventListener("beforeunload", flush);
      document.removeEventListener("visibilitychange", onVisibility);
      autosave.dispose();
      exportFlow.dispose();
    };
  }, [autosave, exportFlow]);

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
  const exportsPossible = hasSourceIntervals && !isExportActive(exportState);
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

  let playerCell;
  if (load.videoSrc && sourceMissing) {
    playerCell = (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
        <CircleAlert className="size-6 text-destructive" strokeWidth={1.7} />
        <p className="text-headline text-strong">File sorgente non più disponibile</p>
        <p className="max-w-md text-callout text-muted-foreground">
          Il video originale è stato spostato, rinominato o eliminato dal disco. Usa Rianalizza nel menu del progetto per sceglierlo di nuovo.
        </p>
      </div>
    );
  } else if (load.videoSrc) {
    playerCell = <PlayerView controller={controller} src={load.videoSrc} onError={onVideoError} />;
  } else {
    playerCell = <div className="flex h-full items-center justify-center text-callout text-muted-foreground">Video non disponibile</div>;
  }

  return (
    <TooltipProvider delay={500}>
      <div data-slot="editing-view" className="flex min-h-0 flex-1 flex-col gap-3 p-3 touch:landscape:flex-row">
        <div
          data-slot="player-card"
          className={cn(
            "flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl panel-surface card-shadow",
            "desk:grid desk:grid-cols-[minmax(0,1fr)_280px] desk:grid-rows-[minmax(0,1fr)]",
            !coarse && "min-h-[200px]",
          )}
        >
          <div data-slot="player-cell" className="relative min-h-0 flex-1 bg-black/40 desk:h-full">
            {playerCell}
          </div>
          {!coarse && (
            <aside
              data-slot="side-panel"
              className="flex max-h-[45%] min-h-0 flex-col gap-2 overflow-y-auto border-t p-3 desk:max-h-none desk:border-t-0 desk:border-l"
            >
              <h2 className="flex items-center gap-1.5 text-headline text-strong">
                <FileText className="size-4" strokeWidth={1.7} />
                Dettagli progetto
              </h2>
              {summary}
              <h2 className="text-headline text-strong">Segmenti</h2>
              <SegmentList
                intervals={intervals}
                currentIndex={currentIndex}
                selectedIds={selection}
                onRowActivate={(index) => {
                  dispatch({ type: "selectOnly", index });
                  controller.pause();
                  controller.seek(intervals[index].start);
                  revealTime(intervals[index].start);
                }}
              />
            </aside>
          )}
        </div>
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
          <div data-slot="timeline-card" className="relative rounded-xl pb-2 panel-surface card-shadow">
            <div className="flex min-h-12 flex-wrap items-center gap-x-3 gap-y-2 px-3 py-2 desk:h-12 desk:py-0">
              <span className="text-headline text-strong">Timeline partita</span>
              <span className="hidden text-caption text-muted-foreground desk:inline">Trascina i bordi per regolare · clicca sullo sfondo per creare</span>
              <span className="flex-1" />
              <TimelineTools availability={availability} isMac={isMac} onTool={runTool} exportButtons={exportButtons} />
            </div>
            {!hasSourceIntervals && <p className="px-3 pb-2 text-callout text-muted-foreground">{NO_RALLIES_TEXT}</p>}
            <DesktopTimeline
              ref={desktopTimeline}
              duration={timelineDuration}
              timeSource={controller}
              intervals={intervals}
              onChangeTime={(t) => controller.seek(t)}
              onPausePlayback={() => controller.pause()}
              disabled={!hasSourceIntervals}
              currentIntervalIndex={currentIndex}
              selectedIntervalIds={selection}
              onToggleIntervalSelection={(index, additive) => dispatch({ type: "toggleSelection", index, additive })}
              onClearIntervalSelection={() => dispatch({ type: "clearSelection" })}
              {...gesture}
            />
            <SaveBadge status={saveStatus} className="absolute right-3 bottom-3" />
          </div>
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
