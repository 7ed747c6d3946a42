// Benchmark of the prepared-input pool (run on demand: `npm run bench`): holding a pass in a
// pooled input and inferring it later must cost little more than inferring it at once, in
// both session modes. Each side is repeated and interleaved; the fastest counts.
import { ballVideo, expect, openEnginePage, test, velvideoUrl } from "../e2e/support/engine";
import { measurePreparedInputs } from "../e2e/support/engine-bench";

const PASSES = 12;
const REPEATS = 3;
const TARGET = 1.1;

test.describe.configure({ mode: "serial" });

for (const mode of ["gpu-input", "cpu"] as const) {
  test(`held inputs in ${mode} mode cost at most ${TARGET} times inferring at once`, async ({ page, gpuPage, servers }) => {
    test.setTimeout(300_000);
    const target = mode === "gpu-input" ? gpuPage : page;
    if (mode === "cpu") await openEnginePage(page, servers.app.url);
    const m = await measurePreparedInputs(target, velvideoUrl(ballVideo(servers.fixtureDir)), {
      preprocess: mode === "cpu" ? "canvas" : "gpu",
      passes: PASSES,
      repeats: REPEATS,
    });
    const ratio = m.held / m.direct;
    console.log(
      `prepared inputs (${m.mode}): held ${(m.held / PASSES).toFixed(1)} ms/pass, at once ${(m.direct / PASSES).toFixed(1)} ms/pass, ratio ${ratio.toFixed(3)} (target ${TARGET})`,
    );
    expect(m.mode).toBe(mode);
    expect(m.made).toBe(PASSES);
    expect(ratio).toBeLessThanOrEqual(TARGET);
  });
}
