import { describe, expect, it } from "vitest";
import type { Detection } from "@/bridge/types/analysis";
import { caseTable, points } from "@test-support/analysis/case-tables";
import { IdleHitDetector, acceptedDetections } from "./idle";

interface At {
  cx: number;
  cy: number;
  conf?: number;
}

interface IdleCases {
  sequences: {
    name: string;
    keepAliveSec: number;
    staticSuppressed: number;
    spots: number;
    steps: { detections: At[]; t: number; hit: boolean }[];
  }[];
  area: { name: string; polygon: number[][] | null; detection: At; counts: boolean }[];
}

const table = caseTable<IdleCases>("idle");

/** A 10 x 10 box about (cx, cy). */
function at({ cx, cy, conf = 0.9 }: At): Detection {
  return { cx, cy, area: 100, conf, x1: cx - 5, y1: cy - 5, x2: cx + 5, y2: cy + 5, pass: "full" };
}

function detector(opts: Partial<ConstructorParameters<typeof IdleHitDetector>[0]> = {}) {
  return new IdleHitDetector({
    areaPolygon: null,
    idleHitMinConf: 0.5,
    idleIgnoreStatic: true,
    idleKeepAliveSec: 10,
    ...opts,
  });
}

describe("IdleHitDetector", () => {
  it.each(table.sequences)("$name", ({ keepAliveSec, steps, staticSuppressed, spots }) => {
    const d = detector({ idleKeepAliveSec: keepAliveSec });
    const hits = steps.map((s) => d.observe(s.detections.map(at), s.t));
    expect(hits).toEqual(steps.map((s) => s.hit));
    expect(d.staticSuppressed).toBe(staticSuppressed);
    expect(d.spots).toHaveLength(spots);
  });

  it("the oldest spot makes room for the 65th", () => {
    const d = detector({ idleKeepAliveSec: 100 });
    expect(
      d.observe(
        Array.from({ length: 64 }, (_, i) => at({ cx: i * 10, cy: 0 })),
        0,
      ),
    ).toBe(true);
    expect(d.spots).toHaveLength(64);
    expect(d.observe([at({ cx: 600, cy: 600 })], 1)).toBe(true);
    expect(d.spots).toHaveLength(64);
    expect(d.spots[0].x).toBe(10);
    expect(d.spots[63].x).toBe(600);
    expect(d.observe([at({ cx: 0, cy: 0 })], 2), "the evicted spot is unknown again").toBe(true);
    expect(d.spots[0].x).toBe(20);
  });

  it("a spot keeps its first place and its latest time", () => {
    const d = detector({ idleKeepAliveSec: 5 });
    d.observe([at({ cx: 100, cy: 100 })], 3);
    d.observe([at({ cx: 104, cy: 100 })], 2);
    expect(d.spots).toEqual([{ x: 100, y: 100, seen: 2, lastTs: 3 }]);
  });

  it("without idleIgnoreStatic every candidate is a hit and nothing is remembered", () => {
    const d = detector({ idleIgnoreStatic: false });
    for (let i = 0; i < 10; i++) expect(d.observe([at({ cx: 100, cy: 100 })], i)).toBe(true);
    expect(d.observe([], 11)).toBe(false);
    expect(d.spots).toEqual([]);
    expect(d.staticSuppressed).toBe(0);
  });

  it("with idleHitMinConf 0 every accepted detection is a candidate", () => {
    expect(detector({ idleHitMinConf: 0, idleIgnoreStatic: false }).observe([at({ cx: 1, cy: 1, conf: 0 })], 0)).toBe(true);
  });
});

describe("area and confidence filter", () => {
  it.each(table.area)("$name", ({ polygon, detection, counts }) => {
    const area = points(polygon);
    expect(acceptedDetections([at(detection)], area).length > 0 && (detection.conf ?? 0.9) >= 0.6).toBe(counts);
    for (const idleIgnoreStatic of [false, true]) {
      const d = detector({ areaPolygon: area, idleHitMinConf: 0.6, idleIgnoreStatic });
      expect(d.observe([at(detection)], 0)).toBe(counts);
      expect(d.spots, "only candidates touch the memory").toHaveLength(idleIgnoreStatic && counts ? 1 : 0);
    }
  });

  it("acceptedDetections keeps every detection's order, whatever its confidence", () => {
    const ell = points([
      [0, 0],
      [200, 0],
      [200, 100],
      [100, 100],
      [100, 200],
      [0, 200],
    ]);
    const kept = acceptedDetections([at({ cx: 50, cy: 150, conf: 0.1 }), at({ cx: 150, cy: 150 }), at({ cx: 150, cy: 50, conf: 0.8 })], ell);
    expect(kept.map((d) => d.conf)).toEqual([0.1, 0.8]);
    expect(acceptedDetections([at({ cx: 999, cy: 999 })], null)).toHaveLength(1);
  });
});
