// The editor's editing state as a pure reducer: the interval list, its undo history with edit
// gestures, and the export selection, which follows the intervals through structural edits.

import { applyTool, availableTools, type EditTool } from "./edit-tools";
import { copyIntervals, intervalsJson, type Interval } from "./interval-list";
import { remapSelection, selectOnly, singleSelectionIndex, toggleSelection, type ExportSelection } from "./export-selection";

export interface IntervalEditorState {
  intervals: readonly Interval[];
  /** The list had at least one interval when it was loaded; not recomputed by edits. */
  hasSourceIntervals: boolean;
  undoStack: readonly (readonly Interval[])[];
  redoStack: readonly (readonly Interval[])[];
  /** The list at the start of the running edit gesture, or null outside one. */
  gestureSnapshot: readonly Interval[] | null;
  exportSelection: ExportSelection;
}

export type IntervalEditorAction =
  | { type: "load"; intervals: readonly Interval[] }
  | { type: "commit"; intervals: readonly Interval[] }
  | { type: "beginGesture" }
  | { type: "endGesture" }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "tool"; tool: EditTool; time: number; duration: number }
  | { type: "toggleSelection"; index: number; additive: boolean }
  | { type: "selectOnly"; index: number }
  | { type: "clearSelection" };

export function initialIntervalEditorState(intervals: readonly Interval[] = []): IntervalEditorState {
  return {
    intervals: copyIntervals(intervals),
    hasSourceIntervals: intervals.length > 0,
    undoStack: [],
    redoStack: [],
    gestureSnapshot: null,
    exportSelection: [],
  };
}

/** Replaces the list, carrying the selection over to the new list. */
function replaceList(state: IntervalEditorState, intervals: readonly Interval[]): IntervalEditorState {
  return {
    ...state,
    intervals,
    exportSelection: remapSelection(state.exportSelection, state.intervals, intervals),
  };
}

function commit(state: IntervalEditorState, intervals: readonly Interval[]): IntervalEditorState {
  const next = copyIntervals(intervals);
  if (state.gestureSnapshot !== null) return replaceList(state, next);
  return { ...replaceList(state, next), undoStack: [...state.undoStack, state.intervals], redoStack: [] };
}

/** Undo: the top of the undo stack becomes the list, the list goes onto the redo stack; redo mirrors it. */
function stepHistory(state: IntervalEditorState, direction: "undo" | "redo"): IntervalEditorState {
  const back = direction === "undo" ? state.undoStack : state.redoStack;
  const forth = direction === "undo" ? state.redoStack : state.undoStack;
  if (back.length === 0) return state;
  const stacks = { back: back.slice(0, -1), forth: [...forth, state.intervals] };
  return {
    ...replaceList(state, back[back.length - 1]),
    undoStack: direction === "undo" ? stacks.back : stacks.forth,
    redoStack: direction === "undo" ? stacks.forth : stacks.back,
  };
}

export function intervalEditorReducer(state: IntervalEditorState, action: IntervalEditorAction): IntervalEditorState {
  switch (action.type) {
    case "load": {
      // A reload keeps history and selection as they are.
      const intervals = copyIntervals(action.intervals);
      return { ...state, intervals, hasSourceIntervals: intervals.length > 0 };
    }
    case "commit":
      return commit(state, action.intervals);
    case "beginGesture":
      return { ...state, gestureSnapshot: state.intervals };
    case "endGesture": {
      const snapshot = state.gestureSnapshot;
      if (snapshot === null) return state;
      if (intervalsJson(snapshot) === intervalsJson(state.intervals)) return { ...state, gestureSnapshot: null };
      return { ...state, gestureSnapshot: null, undoStack: [...state.undoStack, snapshot], redoStack: [] };
    }
    case "undo":
      return stepHistory(state, "undo");
    case "redo":
      return stepHistory(state, "redo");
    case "tool": {
      if (!state.hasSourceIntervals) return state;
      const singleIndex = singleSelectionIndex(state.exportSelection, state.intervals.length);
      const next = applyTool(state.intervals, action.tool, { time: action.time, duration: action.duration, singleIndex });
      return next === null ? state : commit(state, next);
    }
    case "toggleSelection": {
      const exportSelection = toggleSelection(state.exportSelection, action.index, action.additive);
      return exportSelection === state.exportSelection ? state : { ...state, exportSelection };
    }
    case "selectOnly":
      return { ...state, exportSelection: selectOnly(action.index) };
    case "clearSelection":
      return state.exportSelection.length === 0 ? state : { ...state, exportSelection: [] };
  }
}

export type EditorToolAvailability = Record<EditTool | "undo" | "redo", boolean>;

/** Availability of every tool at playhead `time`, as the editor's buttons and shortcuts show it. */
export function editorToolAvailability(state: IntervalEditorState, time: number, duration: number): EditorToolAvailability {
  const singleIndex = singleSelectionIndex(state.exportSelection, state.intervals.length);
  const tools = availableTools(state.intervals, { time, duration, singleIndex });
  const has = state.hasSourceIntervals;
  return {
    insert: has && tools.insert,
    split: has && tools.split,
    delete: has && tools.delete,
    setStart: has && tools.setStart,
    setEnd: has && tools.setEnd,
    undo: state.undoStack.length > 0,
    redo: state.redoStack.length > 0,
  };
}
