// Test tables shared with the native engine's tests (tests/analysis/cases/*.json): one table of
// inputs and answers checks both engines.
import { readFileSync } from "node:fs";

const CASES_DIR = new URL("../../../tests/analysis/cases/", import.meta.url);

export function caseTable<T>(name: string): T {
  return JSON.parse(readFileSync(new URL(`${name}.json`, CASES_DIR), "utf8")) as T;
}

/** [x, y] pairs as points; null stays null. */
export function points(pairs: readonly (readonly number[])[] | null): { x: number; y: number }[] | null {
  return pairs && pairs.map(([x, y]) => ({ x, y }));
}
