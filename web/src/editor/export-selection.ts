// The selection of intervals to export: indices into the list, kept in the order they were added.
// Indices at or beyond the list length are ignored wherever the selection is read.

import type { Interval } from "./interval-list";

export type ExportSelection = readonly number[];

/** Additive: add or remove `index`. Otherwise select exactly `index` (unchanged when it already is). */
export function toggleSelection(selection: ExportSelection, index: number, additive: boolean): ExportSelection {
  if (additive) {
    return selection.includes(index) ? selection.filter((i) => i !== index) : [...selection, index];
  }
  return selection.length === 1 && selection[0] === index ? selection : [index];
}

export function selectOnly(index: number): ExportSelection {
  return [index];
}

/** The members that name an interval of a list of `length`, in selection order. */
export function effectiveSelection(selection: ExportSelection, length: number): number[] {
  return selection.filter((i) => Number.isInteger(i) && i >= 0 && i < length);
}

/** The one selected interval when exactly one is selected, else -1. */
export function singleSelectionIndex(selection: ExportSelection, length: number): number {
  const effective = effectiveSelection(selection, length);
  return effective.length === 1 ? effective[0] : -1;
}

function sameInterval(a: Interval, b: Interval): boolean {
  return a.start === b.start && a.end === b.end;
}

function overlap(a: Interval, b: Interval): boolean {
  return Math.max(a.start, b.start) < Math.min(a.end, b.end);
}

/**
 * The selection carried from `before` to `after` so that it names the same intervals. A list of
 * the same length changed no structure (moves, resizes) and keeps its indices. Otherwise an
 * interval found unchanged keeps its selection at its new index, a deleted one leaves the
 * selection, a split one passes it to both halves, and merged ones pass it to the merged
 * interval; new intervals start unselected. Indices that named nothing are dropped.
 */
export function remapSelection(selection: ExportSelection, before: readonly Interval[], after: readonly Interval[]): ExportSelection {
  if (before.length === after.length) return selection;
  const unchanged = new Map<number, number>();
  const matchedAfter = new Set<number>();
  let j = 0;
  for (let i = 0; i < before.length; i++) {
    while (j < after.length && after[j].start < before[i].start) j++;
    if (j < after.length && sameInterval(before[i], after[j])) {
      unchanged.set(i, j);
      matchedAfter.add(j);
      j++;
    }
  }
  const next: number[] = [];
  const add = (index: number) => {
    if (!next.includes(index)) next.push(index);
  };
  for (const i of effectiveSelection(selection, before.length)) {
    const kept = unchanged.get(i);
    if (kept !== undefined) {
      add(kept);
      continue;
    }
    after.forEach((interval, k) => {
      if (!matchedAfter.has(k) && overlap(before[i], interval)) add(k);
    });
  }
  return next;
}
