// The in-window engine's side of velmora_bench's "window" measure: the plan file named by
// VELMORA_BENCH_WINDOW gives the clip, the models and the run options; the frames and seconds of
// each model's run go to the plan's output file. Skipped when no plan is given.
import { readFileSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";

import type { RunOptions } from "../src/analysis/types";
import { velvideoUrl } from "../e2e/support/engine";
import { measureEngineSpeed } from "../e2e/support/engine-speed";
import { installMockBridge } from "../e2e/support/mock-bridge";
import { openApp, test } from "../e2e/support/test";

interface Plan {
  clip: string;
  models: { name: string; path: string }[];
  options: RunOptions;
  out: string;
  timeoutSeconds: number;
}

const planFile = process.env.VELMORA_BENCH_WINDOW;

/** The file under the served fixture folder, as a link to where it is. */
function served(dir: string, file: string, name: string): string {
  const link = path.join(dir, name + path.extname(file));
  symlinkSync(file, link);
  return link;
}

test("in-window engine speed on velmora_bench's plan", async ({ page, servers }) => {
  test.skip(!planFile, "run by velmora_bench --only window");
  const plan = JSON.parse(readFileSync(planFile!, "utf8")) as Plan;
  test.setTimeout(plan.timeoutSeconds * 1000);
  await installMockBridge(page);
  await openApp(page);
  const clip = served(servers.fixtureDir, plan.clip, "clip");
  const results = [];
  for (const [i, model] of plan.models.entries()) {
    const url = velvideoUrl(served(servers.fixtureDir, model.path, `model-${i}`));
    results.push({ name: model.name, ...(await measureEngineSpeed(page, url, clip, plan.options)) });
  }
  writeFileSync(plan.out, JSON.stringify(results));
});
