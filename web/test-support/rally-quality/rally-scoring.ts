// Scores found rally intervals against the true ones.
import type { VideoInterval } from "@/bridge/types/store";

export interface RallyScore {
  truth: number;
  found: number;
  /** One-to-one matches at IoU >= 0.5. */
  matched: number;
  precision: number;
  recall: number;
  f1: number;
  /** Share of the true rally time covered by found intervals. */
  timeRecall: number;
  /** Share of the found time that lies inside true rallies. */
  timePrecision: number;
  /** Found seconds outside the true rallies widened by the margins plus 0.5 s. */
  excessSec: number;
  /** found - true start and end of the matched pairs, seconds; empty without matches. */
  startErrors: number[];
  endErrors: number[];
  /** Found intervals that overlap two or more true rallies. */
  merges: number;
  /** True rallies overlapped by two or more found intervals. */
  splits: number;
}

export const MATCH_MIN_IOU = 0.5;
const EXCESS_SLACK_SEC = 0.5;

const length = (i: VideoInterval) => Math.max(0, i.end - i.start);

function overlap(a: VideoInterval, b: VideoInterval): number {
  return Math.max(0, Math.min(a.end, b.end) - Math.max(a.start, b.start));
}

export function iou(a: VideoInterval, b: VideoInterval): number {
  const common = overlap(a, b);
  const union = length(a) + length(b) - common;
  return union > 0 ? common / union : 0;
}

/** The intervals' union, sorted and without overlaps. */
function union(intervals: readonly VideoInterval[]): VideoInterval[] {
  const sorted = [...intervals].filter((i) => i.end > i.start).sort((a, b) => a.start - b.start);
  const out: VideoInterval[] = [];
  for (const i of sorted) {
    const last = out[out.length - 1];
    if (last && i.start <= last.end) last.end = Math.max(last.end, i.end);
    else out.push({ ...i });
  }
  return out;
}

function covered(of: readonly VideoInterval[], by: readonly VideoInterval[]): number {
  const a = union(of);
  const b = union(by);
  return a.reduce((sum, x) => sum + b.reduce((s, y) => s + overlap(x, y), 0), 0);
}

/** Greedy one-to-one matching, best IoU first. */
function matchPairs(truth: readonly VideoInterval[], found: readonly VideoInterval[]): [number, number][] {
  const candidates: { t: number; f: number; score: number }[] = [];
  truth.forEach((ti, t) =>
    found.forEach((fi, f) => {
      const score = iou(ti, fi);
      if (score >= MATCH_MIN_IOU) candidates.push({ t, f, score });
    }),
  );
  candidates.sort((a, b) => b.score - a.score);
  const usedT = new Set<number>();
  const usedF = new Set<number>();
  const pairs: [number, number][] = [];
  for (const { t, f } of candidates) {
    if (usedT.has(t) || usedF.has(f)) continue;
    usedT.add(t);
    usedF.add(f);
    pairs.push([t, f]);
  }
  return pairs.sort((a, b) => a[0] - b[0]);
}

export function scoreRallies(
  truth: readonly VideoInterval[],
  found: readonly VideoInterval[],
  margins: { startMarginSec: number; endMarginSec: number },
): RallyScore {
  const pairs = matchPairs(truth, found);
  const matched = pairs.length;
  const precision = found.length > 0 ? matched / found.length : truth.length === 0 ? 1 : 0;
  const recall = truth.length > 0 ? matched / truth.length : 1;
  const f1 = precision + recall > 0 ? (2 * precision * recall) / (precision + recall) : 0;

  const truthSec = union(truth).reduce((s, i) => s + length(i), 0);
  const foundSec = union(found).reduce((s, i) => s + length(i), 0);
  const inside = covered(truth, found);
  const widened = truth.map((i) => ({
    start: i.start - margins.startMarginSec - EXCESS_SLACK_SEC,
    end: i.end + margins.endMarginSec + EXCESS_SLACK_SEC,
  }));

  const overlapping = (i: VideoInterval, others: readonly VideoInterval[]) => others.filter((o) => overlap(i, o) > 0).length;

  return {
    truth: truth.length,
    found: found.length,
    matched,
    precision,
    recall,
    f1,
    timeRecall: truthSec > 0 ? inside / truthSec : 1,
    timePrecision: foundSec > 0 ? inside / foundSec : 1,
    excessSec: foundSec - covered(found, widened),
    startErrors: pairs.map(([t, f]) => (found[f]?.start ?? 0) - (truth[t]?.start ?? 0)),
    endErrors: pairs.map(([t, f]) => (found[f]?.end ?? 0) - (truth[t]?.end ?? 0)),
    merges: found.filter((f) => overlapping(f, truth) >= 2).length,
    splits: truth.filter((t) => overlapping(t, found) >= 2).length,
  };
}
