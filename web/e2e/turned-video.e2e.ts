// A video stored turned, with the display tag that shows it upright, analysed whole by the page's
// own pipeline on the in-window engine: the same ball at the same upright places and the same
// intervals as the upright video, the play area drawn on the upright picture.
import { installMockBridge } from "./support/mock-bridge";
import { expectSameAsUpright, type RallyVideo, rallyVideo, type TrackedBall } from "./support/rally-video";
import { expect, openApp, test } from "./support/test";

interface Analysed {
  intervals: { start: number; end: number }[];
  balls: TrackedBall[];
  lines: string[];
}

/** The page's pipeline over a file; without the native engine it runs the in-window one. */
const RUN_PIPELINE = `async ({ path, table }) => {
  const c = window.__velmoraClient;
  const pipeline = new c.VideoAnalysisPipeline(c.videoUrl(path), "/model/velmora-rally.onnx");
  const lines = [];
  const balls = [];
  pipeline.setAreaPolygon(table);
  pipeline.setCallbacks(() => {}, (batch) => lines.push(...batch));
  pipeline.setFrameResultCallback((frameIdx, timestamp, hasBall, conf, pos) => balls.push({ frameIdx, hasBall, pos: pos ?? null }));
  const result = await pipeline.run();
  return { intervals: result.intervals.map(({ start, end }) => ({ start, end })), balls, lines };
}`;

const RALLIES: [number, number][] = [[1.5, 4.5]];

test.describe("a video stored turned", () => {
  test.setTimeout(240_000);

  test.beforeEach(async ({ page }) => {
    await installMockBridge(page, { engineUnavailable: "bundled model not found" });
    await openApp(page);
  });

  test("is analysed upright by the in-window engine: the same ball positions and intervals", async ({ page, servers }) => {
    const analyse = (video: RallyVideo) => page.evaluate<Analysed>(`(${RUN_PIPELINE})(${JSON.stringify({ path: video.file, table: video.table })})`);
    const upright = await analyse(rallyVideo(servers.fixtureDir, "match-upright.mp4", 7, RALLIES, null, true));
    expect(upright.lines).toContain("Video: 30.00 fps, 105 frames (640x360)");
    expect(upright.lines.some((l) => l.startsWith("[ENGINE] WebView pipeline"))).toBe(true);
    expect(upright.intervals).toHaveLength(1);
    expect(upright.balls.filter((b) => b.hasBall).length).toBeGreaterThan(30);
    for (const turn of ["90", "180", "270"] as const) {
      const turned = await analyse(rallyVideo(servers.fixtureDir, `match-${turn}.mp4`, 7, RALLIES, turn, true));
      expect(turned.lines, `tag ${turn}`).toContain("Video: 30.00 fps, 105 frames (640x360)");
      expectSameAsUpright(turned, upright, turn);
    }
  });
});
