import { describe, expect, it } from "vitest";
import {
  editorToolAvailability,
  initialIntervalEditorState,
  intervalEditorReducer,
  type IntervalEditorAction,
  type IntervalEditorState,
} from "./interval-editor";
import type { EditTool } from "./edit-tools";
import type { Interval } from "./interval-list";

const iv = (start: number, end: number): Interval => ({ start, end });
const duration = 30;
const run = (state: IntervalEditorState, ...actions: IntervalEditorAction[]) => actions.reduce(intervalEditorReducer, state);
const tool = (name: EditTool, time: number): IntervalEditorAction => ({ type: "tool", tool: name, time, duration });
const start = () => initialIntervalEditorState([iv(2, 4), iv(4, 6), iv(10, 12)]);

describe("tools through the editor", () => {
  it.each<[string, IntervalEditorAction, Interval[], number]>([
    // name, action, resulting list, undo steps
    ["Nuovo intervallo in a gap", tool("insert", 7), [iv(2, 4), iv(4, 6), iv(7, 8.5), iv(10, 12)], 1],
    ["Nuovo intervallo with no room still records a step", tool("insert", 30), [iv(2, 4), iv(4, 6), iv(10, 12)], 1],
    ["Nuovo intervallo inside an interval is not available", tool("insert", 11), [iv(2, 4), iv(4, 6), iv(10, 12)], 0],
    ["Dividi inside an interval", tool("split", 11), [iv(2, 4), iv(4, 6), iv(10, 11), iv(11, 12)], 1],
    ["Dividi on an edge records nothing", tool("split", 10), [iv(2, 4), iv(4, 6), iv(10, 12)], 0],
    ["Elimina on a shared boundary removes the earlier", tool("delete", 4), [iv(4, 6), iv(10, 12)], 1],
    ["Elimina in a gap records nothing", tool("delete", 8), [iv(2, 4), iv(4, 6), iv(10, 12)], 0],
    ["Inizia qui in a gap stretches the next interval back", tool("setStart", 8), [iv(2, 4), iv(4, 6), iv(8, 12)], 1],
    ["Finisci qui in a gap stretches the previous one forward", tool("setEnd", 8), [iv(2, 4), iv(4, 8), iv(10, 12)], 1],
    ["Inizia qui at the interval's own start still records", tool("setStart", 10), [iv(2, 4), iv(4, 6), iv(10, 12)], 1],
    ["Finisci qui refused too near the start", tool("setEnd", 10.05), [iv(2, 4), iv(4, 6), iv(10, 12)], 0],
  ])("%s", (_name, action, list, steps) => {
    const state = run(start(), action);
    expect(state.intervals).toEqual(list);
    expect(state.undoStack).toHaveLength(steps);
  });

  it("Inizia qui acts on the single selected interval while the playhead is in another", () => {
    const state = run(start(), { type: "selectOnly", index: 2 }, tool("setStart", 5));
    // 5 is before the end of the selected interval's predecessor (6): refused.
    expect(state.intervals).toEqual(start().intervals);
    const moved = run(start(), { type: "selectOnly", index: 2 }, tool("setStart", 7));
    expect(moved.intervals).toEqual([iv(2, 4), iv(4, 6), iv(7, 12)]);
  });

  it("does nothing without source intervals", () => {
    const empty = initialIntervalEditorState([]);
    expect(run(empty, tool("insert", 3))).toBe(empty);
  });

  it("keeps editing enabled after every interval is deleted", () => {
    const state = run(start(), tool("delete", 3), tool("delete", 5), tool("delete", 11));
    expect(state.intervals).toEqual([]);
    expect(state.hasSourceIntervals).toBe(true);
    expect(run(state, tool("insert", 3)).intervals).toEqual([iv(3, 4.5)]);
  });
});

describe("history", () => {
  it("undo and redo step through commits", () => {
    const a = start();
    const b = run(a, tool("split", 11));
    const c = run(b, tool("delete", 3));
    const undone = run(c, { type: "undo" });
    expect(undone.intervals).toEqual(b.intervals);
    const twice = run(undone, { type: "undo" });
    expect(twice.intervals).toEqual(a.intervals);
    expect(run(twice, { type: "undo" })).toBe(twice);
    const redone = run(twice, { type: "redo" }, { type: "redo" });
    expect(redone.intervals).toEqual(c.intervals);
    expect(run(redone, { type: "redo" })).toBe(redone);
  });

  it("a new commit after an undo empties the redo history", () => {
    const state = run(start(), tool("split", 11), { type: "undo" }, tool("delete", 3));
    expect(state.redoStack).toHaveLength(0);
    expect(state.undoStack).toHaveLength(1);
  });

  it("a whole drag is one undo step back to the list before the drag", () => {
    const before = start();
    const dragged = run(
      before,
      { type: "beginGesture" },
      { type: "commit", intervals: [iv(2, 4), iv(4, 6), iv(10.5, 12.5)] },
      { type: "commit", intervals: [iv(2, 4), iv(4, 6), iv(11, 13)] },
      { type: "commit", intervals: [iv(2, 4), iv(4, 6), iv(12, 14)] },
      { type: "endGesture" },
    );
    expect(dragged.intervals).toEqual([iv(2, 4), iv(4, 6), iv(12, 14)]);
    expect(dragged.undoStack).toHaveLength(1);
    expect(dragged.gestureSnapshot).toBeNull();
    expect(run(dragged, { type: "undo" }).intervals).toEqual(before.intervals);
  });

  it("a gesture that ends where it began adds no step, and keeps redo", () => {
    const undone = run(start(), tool("split", 11), { type: "undo" });
    const clicked = run(
      undone,
      { type: "beginGesture" },
      { type: "commit", intervals: [iv(2, 4), iv(4, 6), iv(10.5, 12.5)] },
      { type: "commit", intervals: [iv(2, 4), iv(4, 6), iv(10, 12)] },
      { type: "endGesture" },
    );
    expect(clicked.undoStack).toHaveLength(0);
    expect(clicked.redoStack).toHaveLength(1);
  });

  it("an end without a begin changes nothing", () => {
    const state = start();
    expect(run(state, { type: "endGesture" })).toBe(state);
  });

  it("commits copy the list down to its two keys", () => {
    const given = [{ start: 1, end: 2, extra: true } as Interval];
    const state = run(start(), { type: "commit", intervals: given });
    given[0].start = 0;
    expect(state.intervals).toEqual([iv(1, 2)]);
    expect(Object.keys(state.intervals[0])).toEqual(["start", "end"]);
  });

  it("a reload keeps history and selection", () => {
    const edited = run(start(), tool("split", 11), { type: "selectOnly", index: 3 });
    const reloaded = run(edited, { type: "load", intervals: [iv(0, 1)] });
    expect(reloaded.intervals).toEqual([iv(0, 1)]);
    expect(reloaded.undoStack).toBe(edited.undoStack);
    expect(reloaded.exportSelection).toEqual([3]);
  });
});

describe("selection through edits", () => {
  it.each<[string, number[], IntervalEditorAction[], number[]]>([
    ["delete before the selection shifts it down", [1, 2], [tool("delete", 3)], [0, 1]],
    ["delete of a selected interval drops it", [0, 2], [tool("delete", 3)], [1]],
    ["split of a selected interval keeps both halves", [2], [tool("split", 11)], [2, 3]],
    ["insert before the selection shifts it up", [2], [tool("insert", 7)], [3]],
    ["undo of a split merges the selection back", [2], [tool("split", 11), { type: "undo" }], [2]],
    ["undo of a delete leaves the restored one unselected", [0, 2], [tool("delete", 3), { type: "undo" }], [2]],
    ["redo of a delete drops it again", [2], [tool("delete", 3), { type: "undo" }, { type: "redo" }], [1]],
  ])("%s", (_name, selected, actions, expected) => {
    const selectedState = selected.reduce<IntervalEditorState>(
      (state, index) => intervalEditorReducer(state, { type: "toggleSelection", index, additive: true }),
      start(),
    );
    expect(run(selectedState, ...actions).exportSelection).toEqual(expected);
  });

  it("clear empties it", () => {
    const state = run(start(), { type: "selectOnly", index: 1 }, { type: "clearSelection" });
    expect(state.exportSelection).toEqual([]);
  });
});

describe("editorToolAvailability", () => {
  it.each<[string, number, number[], Partial<Record<string, boolean>>]>([
    ["in a gap", 8, [], { insert: true, split: false, delete: false, setStart: true, setEnd: true }],
    ["inside an interval", 11, [], { insert: false, split: true, delete: true, setStart: true, setEnd: true }],
    ["in a gap with the previous interval selected", 8, [1], { insert: true, setStart: false, setEnd: true }],
    ["in a gap with a far interval selected", 8, [0], { insert: true, setStart: false, setEnd: false }],
    ["after the last interval", 20, [], { insert: true, setStart: false, setEnd: true }],
  ])("%s", (_name, time, selection, expected) => {
    const state = run(start(), ...selection.map((index): IntervalEditorAction => ({ type: "selectOnly", index })));
    expect(editorToolAvailability(state, time, duration)).toMatchObject(expected);
  });

  it("reflects the history and the source flag", () => {
    expect(editorToolAvailability(start(), 8, duration)).toMatchObject({ undo: false, redo: false });
    const edited = run(start(), tool("split", 11), { type: "undo" });
    expect(editorToolAvailability(edited, 8, duration)).toMatchObject({ undo: false, redo: true });
    const none = editorToolAvailability(initialIntervalEditorState([]), 8, duration);
    expect(Object.values(none).some(Boolean)).toBe(false);
  });
});
