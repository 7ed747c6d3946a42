// The editor's player, timeline and segment list on one page, wired to the interval editor as
// the editing view wires them, for the editor's browser tests. The page's query holds the video
// path (`video`) and the starting intervals (`intervals`, JSON); tests reach the live pieces
// through `window.__editorHarness`.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { createRoot } from "react-dom/client";

import { videoUrl } from "@/bridge/video-url";
import { DesktopTimeline, type DesktopTimelineHandle } from "@/editor/desktop-timeline";
import { EditSummary } from "@/editor/edit-summary";
import { effectiveSelection } from "@/editor/export-selection";
import { initialIntervalEditorState, intervalEditorReducer } from "@/editor/interval-editor";
import { intervalIndexAt, keptSeconds, reductionPercent, type Interval } from "@/editor/interval-list";
import { PlayerController } from "@/editor/player-controller";
import { PlayerView } from "@/editor/player-view";
import { SegmentList } from "@/editor/segment-list";
import { usePlayerState, usePlayerTimeValue } from "@/editor/use-player";
import { Button } from "@/ui/button";

const query = new URLSearchParams(location.search);
const videoPath = query.get("video") ?? "";
const startIntervals: Interval[] = JSON.parse(query.get("intervals") ?? "[]");

function Harness() {
  const [controller] = useState(() => new PlayerController());
  const [state, dispatch] = useReducer(intervalEditorReducer, startIntervals, initialIntervalEditorState);
  const timeline = useRef<DesktopTimelineHandle>(null);
  const stateRef = useRef(state);
  stateRef.current = state;
  const { duration } = usePlayerState(controller);
  const currentIndex = usePlayerTimeValue(
    controller,
    useCallback((t: number) => intervalIndexAt(state.intervals, t), [state.intervals]),
  );

  useEffect(() => controller.setIntervals(state.hasSourceIntervals ? state.intervals : []), [controller, state]);
  useEffect(() => {
    window.__editorHarness = { controller, state: () => stateRef.current, dispatch, timeline: () => timeline.current };
  }, [controller]);

  const selection = effectiveSelection(state.exportSelection, state.intervals.length);
  const kept = keptSeconds(state.intervals);
  return (
    <div className="flex flex-col gap-3 p-4">
      <div className="flex gap-3">
        <div className="min-h-[200px] flex-1 overflow-hidden rounded-xl panel-surface card-shadow">
          <PlayerView controller={controller} src={videoUrl(videoPath)} />
        </div>
        <aside className="flex w-[280px] flex-col gap-2 rounded-xl p-3 panel-surface card-shadow">
          <EditSummary
            videoDuration={duration}
            totalIntervalsSeconds={kept}
            intervalCount={state.intervals.length}
            reductionPct={reductionPercent(duration, kept)}
          />
          <SegmentList
            intervals={state.intervals}
            currentIndex={currentIndex}
            selectedIds={selection}
            onRowActivate={(index) => {
              dispatch({ type: "selectOnly", index });
              controller.pause();
              controller.seek(state.intervals[index].start);
              timeline.current?.revealTime(state.intervals[index].start);
            }}
          />
        </aside>
      </div>
      <div className="rounded-xl pb-2 panel-surface card-shadow">
        <div className="flex h-12 items-center gap-2 px-3">
          <span className="text-headline">Timeline partita</span>
          <span className="flex-1" />
          <Button variant="outline" disabled={state.undoStack.length === 0} onClick={() => dispatch({ type: "undo" })}>
            Annulla
          </Button>
          <Button variant="outline" disabled={state.redoStack.length === 0} onClick={() => dispatch({ type: "redo" })}>
            Ripristina
          </Button>
          <Button variant="outline" onClick={() => timeline.current?.zoomOut()} aria-label="Riduci">
            −
          </Button>
          <Button variant="outline" onClick={() => timeline.current?.zoomIn()} aria-label="Ingrandisci">
            +
          </Button>
        </div>
        <DesktopTimeline
          ref={timeline}
          duration={duration > 0 ? duration : 1}
          timeSource={controller}
          intervals={state.intervals}
          onChangeTime={(t) => controller.seek(t)}
          onChangeIntervals={(intervals) => dispatch({ type: "commit", intervals })}
          onPausePlayback={() => controller.pause()}
          onBeginEditGesture={() => dispatch({ type: "beginGesture" })}
          onEndEditGesture={() => dispatch({ type: "endGesture" })}
          disabled={!state.hasSourceIntervals}
          currentIntervalIndex={currentIndex}
          selectedIntervalIds={selection}
          onToggleIntervalSelection={(index, additive) => dispatch({ type: "toggleSelection", index, additive })}
          onClearIntervalSelection={() => dispatch({ type: "clearSelection" })}
        />
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
