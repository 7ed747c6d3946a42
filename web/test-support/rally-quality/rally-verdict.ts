// Judges the intervals an analysis stored against a video's true rallies: every rally matched,
// no extra interval, and each boundary no farther out than the classifier's margins put it.
import type { VideoInterval } from "@/bridge/types/store";
import { DENSE_RALLY_PROFILE, SPARSE_RALLY_PROFILE } from "@/analysis/rally-intervals";
import { scoreRallies, type RallyScore } from "./rally-scoring";

/** One sample at the analysis rate: how far a real detection may lie from a rally's edge. */
const SAMPLE_SEC = 1 / 15;
/** How far inside a rally a found boundary may lie. */
const INSIDE_SEC = 0.5;

const PROFILES = [DENSE_RALLY_PROFILE, SPARSE_RALLY_PROFILE];
const MARGINS = {
  startMarginSec: Math.max(...PROFILES.map((p) => p.startMarginSec)),
  endMarginSec: Math.max(...PROFILES.map((p) => p.endMarginSec)),
};

/** found - true start, and found - true end, that a matched interval may show, seconds. */
export const BOUNDARY_BOUNDS = {
  start: [-MARGINS.startMarginSec - SAMPLE_SEC, INSIDE_SEC],
  end: [-INSIDE_SEC, MARGINS.endMarginSec + SAMPLE_SEC],
} as const;

export interface RallyVerdict {
  score: RallyScore;
  /** What is wrong, one text each; empty when the intervals pass. */
  faults: string[];
}

const within = (value: number, [low, high]: readonly [number, number]) => value >= low - 1e-9 && value <= high + 1e-9;
const seconds = (v: number) => v.toFixed(2);
const span = (i: VideoInterval) => `${seconds(i.start)}-${seconds(i.end)}`;

export function judgeRallies(truth: readonly VideoInterval[], found: readonly VideoInterval[]): RallyVerdict {
  const score = scoreRallies(truth, found, MARGINS);
  const faults: string[] = [];
  if (score.matched < score.truth) faults.push(`${score.truth - score.matched} of ${score.truth} rallies not matched`);
  if (score.found > score.matched) {
    const extra = score.found - score.matched;
    faults.push(`${extra} extra interval${extra === 1 ? "" : "s"}`);
  }
  score.startErrors.forEach((e, i) => {
    if (!within(e, BOUNDARY_BOUNDS.start)) faults.push(`matched rally ${i + 1}: start off by ${seconds(e)} s`);
  });
  score.endErrors.forEach((e, i) => {
    if (!within(e, BOUNDARY_BOUNDS.end)) faults.push(`matched rally ${i + 1}: end off by ${seconds(e)} s`);
  });
  return { score, faults };
}

/** The log line of a verdict: the rallies found against the true ones. */
export function rallyLine(truth: readonly VideoInterval[], found: readonly VideoInterval[], verdict: RallyVerdict): string {
  const s = verdict.score;
  const errors = (values: number[]) => values.map(seconds).join(", ") || "-";
  return (
    `rallies: ${s.found} found, ${s.truth} true, ${s.matched} matched; ` +
    `found [${found.map(span).join(", ")}] against true [${truth.map(span).join(", ")}]; ` +
    `start errors [${errors(s.startErrors)}] s, end errors [${errors(s.endErrors)}] s`
  );
}
