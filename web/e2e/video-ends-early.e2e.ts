// A video cut at half its bytes, its index at the front (it still declares its whole length),
// analysed whole by the page's own pipeline on the in-window engine: the log says where the video
// ends, and the run completes at the share that was there, not at 100%.
import { truncateSync, statSync } from "node:fs";

import { installMockBridge } from "./support/mock-bridge";
import { rallyVideo } from "./support/rally-video";
import { expect, openApp, test } from "./support/test";

interface Analysed {
  frames: number;
  lines: string[];
  progress: [number, string][];
  shortEnd: { frameIdx: number; timestamp: number; durationSec: number; percent: number } | null;
}

const RUN_PIPELINE = `async ({ path }) => {
  const c = window.__velmoraClient;
  const pipeline = new c.VideoAnalysisPipeline(c.videoUrl(path), "/model/velmora-rally.onnx");
  const lines = [];
  const progress = [];
  let frames = 0;
  pipeline.setCallbacks((percent, stage) => progress.push([percent, stage]), (batch) => lines.push(...batch));
  pipeline.setFrameResultCallback(() => (frames += 1));
  const result = await pipeline.run();
  return { frames, lines, progress, shortEnd: result.shortEnd ?? null };
}`;

test("a video that ends early says where, and completes at the share it holds", async ({ page, servers }) => {
  test.setTimeout(120_000);
  await installMockBridge(page, { engineUnavailable: "bundled model not found" });
  await openApp(page);
  const video = rallyVideo(servers.fixtureDir, "match-cut.mp4", 8, [[1, 6]]);
  truncateSync(video.file, Math.floor(statSync(video.file).size / 2));
  const run = await page.evaluate<Analysed>(`(${RUN_PIPELINE})(${JSON.stringify({ path: video.file })})`);
  expect(run.lines).toContain("Video: 30.00 fps, 120 frames (640x360)");
  const ends = run.lines.filter((l) => l.startsWith("[ENGINE] video ends at "));
  expect(ends, run.lines.join("\n")).toHaveLength(1);
  const m = /^\[ENGINE\] video ends at ([\d.]+)s, before its declared length 8\.000s; the last analysed frame is (\d+) at ([\d.]+)s$/.exec(ends[0]);
  expect(m, ends[0]).not.toBeNull();
  const [end, last, lastAt] = [Number(m![1]), Number(m![2]), Number(m![3])];
  expect(end).toBeGreaterThan(1);
  expect(end).toBeLessThan(7);
  expect(run.frames).toBe(last + 1);
  expect(run.shortEnd).toMatchObject({ frameIdx: last, durationSec: 8 });
  expect(run.shortEnd!.timestamp).toBeCloseTo(lastAt, 3);
  const percent = Math.floor(((last + 1) / 120) * 100);
  expect(run.shortEnd!.percent).toBe(percent);
  expect(run.progress.at(-1)).toEqual([percent, "done"]);
  expect(run.progress.every(([p]) => p <= percent)).toBe(true);
  expect(run.lines).toContain(`Video data ends early: analysed up to frame ${last} (${run.shortEnd!.timestamp.toFixed(2)}s) of 8.00s, ${percent}%`);
});
