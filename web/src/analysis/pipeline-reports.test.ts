import { describe, expect, it } from "vitest";

import { PipelineLog, ProgressReporter } from "./pipeline-reports";

describe("the pipeline's log hand-over", () => {
  it("passes the buffer at most every 250 ms unless forced, and nothing when empty", () => {
    let now = 1000;
    const calls: string[][] = [];
    const log = new PipelineLog(
      () => now,
      () => (lines) => calls.push(lines),
    );
    log.flush(true);
    log.add("a");
    log.flush();
    log.add("b");
    now += 249;
    log.flush();
    expect(calls).toEqual([["a"]]);
    now += 1;
    log.flush();
    log.add("c");
    log.flush(true);
    expect(calls).toEqual([["a"], ["b"], ["c"]]);
  });
});

describe("the pipeline's progress", () => {
  it("never goes back and reports only a new whole percent or stage", () => {
    const seen: [number, string][] = [];
    const progress = new ProgressReporter(() => (p, s) => seen.push([p, s]));
    for (const p of [0, 0.4, 1.7, 1.2, 3]) progress.report(p, "inference");
    progress.report(2, "intervals");
    progress.report(100, "done");
    expect(seen).toEqual([
      [0, "inference"],
      [1, "inference"],
      [3, "inference"],
      [3, "intervals"],
      [100, "done"],
    ]);
  });
});
