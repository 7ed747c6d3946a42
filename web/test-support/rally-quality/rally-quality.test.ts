// Whole simulated matches through the real tracker and rally classification, scored against the
// true rallies. The figures of every scenario and seed are printed as one table.
import { afterAll, describe, it, expect } from "vitest";
import { simulateMatch, type DetectorModel, type MatchScript } from "./match-simulator";
import { analyseFrames } from "./pipeline-feed";
import { scoreRallies, type RallyScore } from "./rally-scoring";

const SEEDS = [1, 2, 3, 4, 5];

const CLEAN: DetectorModel = {
  missRate: 0,
  jitterPx: 1,
  stillJitterPx: 0.3,
  stillConfSpread: 0.02,
  fixedFalseSpots: 1,
  sporadicFalseRate: 0,
  secondBall: false,
  duplicateRate: 0,
};
const CLUTTER: DetectorModel = {
  ...CLEAN,
  missRate: 0.2,
  jitterPx: 2,
  sporadicFalseRate: 0.05,
  secondBall: true,
  duplicateRate: 0.3,
};
/** Still things whose detections wander by a pixel and whose confidence flickers. */
const FLICKER: DetectorModel = { ...CLEAN, missRate: 0.2, stillJitterPx: 1, stillConfSpread: 0.2 };
const MATCH: MatchScript = { rallies: 6, rallySec: [2, 30], apex: "inside", restRate: 0.5, handling: false };
const HIGH_ARCS: MatchScript = { ...MATCH, apex: { aboveAreaPx: 50 } };

interface Scenario {
  name: string;
  detector: DetectorModel;
  script: MatchScript;
  /** Clean input: every rally found, nothing extra, boundaries within bounds. */
  floors: boolean;
}

const SCENARIOS: Scenario[] = [
  { name: "clean", detector: CLEAN, script: MATCH, floors: true },
  { name: "misses 20%", detector: { ...CLEAN, missRate: 0.2 }, script: MATCH, floors: true },
  { name: "misses 40%", detector: { ...CLEAN, missRate: 0.4 }, script: MATCH, floors: false },
  { name: "clutter", detector: CLUTTER, script: MATCH, floors: false },
  { name: "flickering still things", detector: FLICKER, script: MATCH, floors: false },
  { name: "two logos 60 px apart", detector: { ...CLEAN, fixedFalseSpots: 2 }, script: MATCH, floors: false },
  {
    name: "handling before serves",
    detector: { ...CLEAN, missRate: 0.2 },
    script: { ...MATCH, handling: true },
    floors: false,
  },
  { name: "short rallies 2-3.5 s", detector: CLEAN, script: { ...MATCH, rallySec: [2, 3.5] }, floors: false },
  { name: "arcs above the area", detector: CLEAN, script: HIGH_ARCS, floors: false },
  { name: "arcs above, misses 40%", detector: { ...CLEAN, missRate: 0.4 }, script: HIGH_ARCS, floors: false },
];

// With the dense margins a found interval runs about 3.3 s longer than its rally, so a rally shorter
// than that cannot reach IoU 0.5 however well it is found: the short-rally scenario shows it.
const FLOORS = {
  timeRecall: 0.95,
  start: [-2.0, 0.5],
  end: [-0.5, 2.5],
} as const;

interface Row {
  scenario: string;
  seed: number;
  profile: string;
  score: RallyScore;
  ballFrames: number;
  realFrames: number;
}

const rows: Row[] = [];

function run(scenario: Scenario, seed: number): Row {
  const match = simulateMatch(scenario.script, scenario.detector, seed);
  const analysis = analyseFrames(match.frames, match.area);
  const score = scoreRallies(match.truth, analysis.intervals, analysis.margins);
  const ballFrames = analysis.track.filter((p) => p.hasBall).length;
  const realFrames = analysis.track.filter((p) => p.hasBall && (p.conf ?? 0) > 0).length;
  return { scenario: scenario.name, seed, profile: analysis.profile, score, ballFrames, realFrames };
}

const fixed = (v: number, digits = 2) => v.toFixed(digits);
const range = (values: number[]) => (values.length ? `${fixed(Math.min(...values))}..${fixed(Math.max(...values))}` : "-");

function table(all: readonly Row[]): string {
  const header = [
    "scenario",
    "seed",
    "profile",
    "true",
    "found",
    "matched",
    "P",
    "R",
    "F1",
    "time R",
    "time P",
    "excess s",
    "start err s",
    "end err s",
    "merges",
    "splits",
    "ball fr",
    "real fr",
  ];
  const body = all.map(({ scenario, seed, profile, score: s, ballFrames, realFrames }) => [
    scenario,
    String(seed),
    profile,
    String(s.truth),
    String(s.found),
    String(s.matched),
    fixed(s.precision),
    fixed(s.recall),
    fixed(s.f1),
    fixed(s.timeRecall, 3),
    fixed(s.timePrecision, 3),
    fixed(s.excessSec, 1),
    range(s.startErrors),
    range(s.endErrors),
    String(s.merges),
    String(s.splits),
    String(ballFrames),
    String(realFrames),
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...body.map((r) => (r[i] ?? "").length)));
  const line = (cells: string[]) => `| ${cells.map((c, i) => c.padEnd(widths[i] ?? 0)).join(" | ")} |`;
  return [line(header), line(widths.map((w) => "-".repeat(w))), ...body.map(line)].join("\n");
}

afterAll(() => {
  console.log(`Rally quality, seeds ${SEEDS.join(", ")}:\n${table(rows)}`);
});

describe("rally quality on simulated matches", () => {
  it.each(SCENARIOS)("$name", (scenario) => {
    for (const seed of SEEDS) {
      const row = run(scenario, seed);
      rows.push(row);
      const { score } = row;
      const where = `${scenario.name}, seed ${seed}`;
      expect(score.truth, where).toBe(scenario.script.rallies);
      if (!scenario.floors) continue;
      expect.soft(score.matched, `${where}: every rally matched`).toBe(score.truth);
      expect.soft(score.found, `${where}: no extra interval`).toBe(score.matched);
      expect.soft(score.timeRecall, `${where}: time recall`).toBeGreaterThanOrEqual(FLOORS.timeRecall);
      for (const e of score.startErrors) {
        expect.soft(e, `${where}: start error`).toBeGreaterThanOrEqual(FLOORS.start[0]);
        expect.soft(e, `${where}: start error`).toBeLessThanOrEqual(FLOORS.start[1]);
      }
      for (const e of score.endErrors) {
        expect.soft(e, `${where}: end error`).toBeGreaterThanOrEqual(FLOORS.end[0]);
        expect.soft(e, `${where}: end error`).toBeLessThanOrEqual(FLOORS.end[1]);
      }
    }
  });

  it("gives the same figures for the same seed", () => {
    const [first] = SCENARIOS;
    if (!first) throw new Error("no scenario");
    expect(run(first, 7)).toEqual(run(first, 7));
  });
});
