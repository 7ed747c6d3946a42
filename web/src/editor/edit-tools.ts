// The editor's tools ("Nuovo intervallo", "Dividi", "Elimina", "Inizia qui", "Finisci qui") applied
// at the playhead, with the rule of each on when it records an edit.

import { deleteIntervalAt, insertNewInterval, intervalIndexAt, splitIntervalAt, type Interval } from "./interval-list";
import { editTargets, setIntervalEnd, setIntervalStart } from "./interval-targets";

export type EditTool = "insert" | "split" | "delete" | "setStart" | "setEnd";

export interface ToolPlace {
  time: number;
  duration: number;
  /** The single selection index, or -1. */
  singleIndex: number;
}

export type ToolAvailability = Record<EditTool, boolean>;

/** Which tools the list allows at the playhead (the screen adds its own conditions). */
export function availableTools(list: readonly Interval[], place: ToolPlace): ToolAvailability {
  const inside = intervalIndexAt(list, place.time) !== -1;
  const targets = editTargets(list, place.time, place.duration, place.singleIndex);
  return {
    insert: !inside,
    split: inside,
    delete: inside,
    setStart: targets.canSetStart,
    setEnd: targets.canSetEnd,
  };
}

/**
 * The list to commit for a tool, or null when nothing is to be recorded: "Dividi" and "Elimina"
 * record only a change; "Nuovo intervallo" records its result even when there was no room;
 * "Inizia qui" and "Finisci qui" record whenever their rule allows them. A tool that is not
 * available records nothing.
 */
export function applyTool(list: readonly Interval[], tool: EditTool, place: ToolPlace): readonly Interval[] | null {
  if (!availableTools(list, place)[tool]) return null;
  const { time, duration } = place;
  switch (tool) {
    case "insert":
      return insertNewInterval(list, time, duration);
    case "split": {
      const next = splitIntervalAt(list, time);
      return next === list ? null : next;
    }
    case "delete": {
      const next = deleteIntervalAt(list, time);
      return next === list ? null : next;
    }
    case "setStart":
      return setIntervalStart(list, editTargets(list, time, duration, place.singleIndex).startTarget, time);
    case "setEnd":
      return setIntervalEnd(list, editTargets(list, time, duration, place.singleIndex).endTarget, time);
  }
}
