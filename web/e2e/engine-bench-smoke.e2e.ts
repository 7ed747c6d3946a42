import { ballVideo, expect, openEnginePage, test, velvideoUrl } from "./support/engine";
import { measurePreparedInputs } from "./support/engine-bench";

// The prepared-input benchmark (bench/) still runs: one pass, judged on nothing but its shape.
test("the prepared-input measure runs", async ({ page, servers }) => {
  await openEnginePage(page, servers.app.url);
  const m = await measurePreparedInputs(page, velvideoUrl(ballVideo(servers.fixtureDir)), {
    preprocess: "canvas",
    passes: 1,
    repeats: 1,
  });
  expect(m).toMatchObject({ mode: "cpu", made: 1 });
  expect(m.direct).toBeGreaterThan(0);
  expect(m.held).toBeGreaterThan(0);
});
