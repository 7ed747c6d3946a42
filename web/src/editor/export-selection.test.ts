import { describe, expect, it } from "vitest";
import { effectiveSelection, remapSelection, singleSelectionIndex, toggleSelection, type ExportSelection } from "./export-selection";
import type { Interval } from "./interval-list";

const iv = (start: number, end: number): Interval => ({ start, end });

describe("toggleSelection", () => {
  it.each<[string, number[], number, boolean, number[]]>([
    ["additive adds an absent index at the end", [3, 1], 2, true, [3, 1, 2]],
    ["additive removes a present index", [3, 1, 2], 1, true, [3, 2]],
    ["additive removes the last one", [1], 1, true, []],
    ["plain selects exactly the index", [3, 1], 2, false, [2]],
    ["plain on a member of several selects only it", [3, 1], 1, false, [1]],
    ["plain on the exact singleton keeps it", [1], 1, false, [1]],
  ])("%s", (_name, before, index, additive, after) => {
    expect(toggleSelection(before, index, additive)).toEqual(after);
  });

  it("answers the same selection when the singleton is toggled plainly", () => {
    const selection = [4];
    expect(toggleSelection(selection, 4, false)).toBe(selection);
  });
});

describe("reading the selection", () => {
  it.each<[number[], number, number[], number]>([
    [[], 3, [], -1],
    [[2], 3, [2], 2],
    [[2, 0], 3, [2, 0], -1],
    [[4, 1], 3, [1], 1], // 4 is beyond the list: ignored
    [[3], 3, [], -1],
  ])("%j of a list of %s reads as %j, single %s", (selection, length, effective, single) => {
    expect(effectiveSelection(selection, length)).toEqual(effective);
    expect(singleSelectionIndex(selection, length)).toBe(single);
  });
});

describe("remapSelection", () => {
  const five = [iv(0, 1), iv(2, 3), iv(4, 5), iv(6, 7), iv(8, 9)];
  it.each<[string, ExportSelection, Interval[], number[]]>([
    // Delete interval 2 of 5 (index 1) while the third and fourth are selected: they stay selected.
    ["delete shifts later indices down", [2, 3], [iv(0, 1), iv(4, 5), iv(6, 7), iv(8, 9)], [1, 2]],
    ["delete drops the deleted interval", [1, 4, 0], [iv(0, 1), iv(4, 5), iv(6, 7), iv(8, 9)], [3, 0]],
    ["insert shifts later indices up", [0, 2], [iv(0, 1), iv(1.2, 1.8), iv(2, 3), iv(4, 5), iv(6, 7), iv(8, 9)], [0, 3]],
    ["split keeps both halves selected", [2, 3], [iv(0, 1), iv(2, 3), iv(4, 4.5), iv(4.5, 5), iv(6, 7), iv(8, 9)], [2, 3, 4]],
    ["split of an unselected interval shifts the rest", [4], [iv(0, 0.5), iv(0.5, 1), iv(2, 3), iv(4, 5), iv(6, 7), iv(8, 9)], [5]],
    ["indices that named nothing are dropped", [7, 1], [iv(0, 1), iv(2, 3), iv(6, 7), iv(8, 9)], [1]],
  ])("%s", (_name, selection, after, expected) => {
    expect(remapSelection(selection, five, after)).toEqual(expected);
  });

  it.each<[string, number[], number[]]>([
    ["merge keeps the merged interval selected when its first part was", [2], [2]],
    ["merge keeps it selected when its second part was", [3], [2]],
    ["merge of two selected parts selects it once", [3, 2, 4], [2, 3]],
    ["merge of unselected parts shifts the rest down", [0, 4], [0, 3]],
  ])("%s", (_name, selection, expected) => {
    const split = [iv(0, 1), iv(2, 3), iv(4, 4.5), iv(4.5, 5), iv(6, 7)];
    const merged = [iv(0, 1), iv(2, 3), iv(4, 5), iv(6, 7)];
    expect(remapSelection(selection, split, merged)).toEqual(expected);
  });

  it("keeps indices through a move or resize, and stale ones too", () => {
    const selection = [1, 9];
    expect(remapSelection(selection, five, [iv(0, 1), iv(2.5, 3.5), iv(4, 5), iv(6, 7), iv(8, 9)])).toBe(selection);
  });

  it("an undone delete brings the interval back unselected", () => {
    const deleted = [iv(0, 1), iv(4, 5), iv(6, 7), iv(8, 9)];
    expect(remapSelection([1, 2], deleted, five)).toEqual([2, 3]);
  });
});
