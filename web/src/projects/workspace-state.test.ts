import { describe, expect, it } from "vitest";

import { progressKind, runView, shownPercent, workspaceScreen, type SnapshotPhase } from "@/projects/workspace-state";

const snapshot = (phase: string, stage = "inference", progress = 40): SnapshotPhase => ({ phase, stage, progress });

describe("the workspace's screen and the analysis screen's kind", () => {
  it.each([
    { what: "a run preparing", snap: snapshot("running", ""), status: "extracting", video: true, screen: "progress", kind: "preparing" },
    { what: "a run under way", snap: snapshot("running"), status: "extracting", video: true, screen: "progress", kind: "running" },
    { what: "a run pausing", snap: snapshot("pausing"), status: "paused", video: true, screen: "progress", kind: "running" },
    { what: "a paused run", snap: snapshot("paused"), status: "paused", video: true, screen: "progress", kind: "paused" },
    { what: "a failed run", snap: snapshot("error"), status: "error", video: true, screen: "progress", kind: "error" },
    { what: "a stored pause", snap: undefined, status: "paused", video: false, screen: "progress", kind: "paused" },
    { what: "a stored failure", snap: undefined, status: "error", video: true, screen: "progress", kind: "error" },
    { what: "extracting with no live run", snap: undefined, status: "extracting", video: true, screen: "progress", kind: "error" },
    { what: "a video without analysis", snap: undefined, status: "idle", video: true, screen: "play-area", kind: "paused" },
    { what: "no video", snap: undefined, status: "idle", video: false, screen: "video-choice", kind: "paused" },
  ])("$what: $screen, $kind", ({ snap, status, video, screen, kind }) => {
    const run = runView(snap, status, 12);
    expect(workspaceScreen(run, status, video, false)).toBe(screen);
    expect(progressKind(run, status)).toBe(kind);
  });

  it("shows the video choice for a video that is gone", () => {
    expect(workspaceScreen(runView(undefined, "idle", 0), "idle", true, true)).toBe("video-choice");
  });

  it("takes the live progress over the stored one", () => {
    expect(runView(snapshot("running", "inference", 40), "extracting", 12).progress).toBe(40);
    expect(runView(undefined, "paused", 12).progress).toBe(12);
  });

  it.each([
    [42.7, 42],
    [100.4, 100],
    [-3, 0],
    [Number.NaN, 0],
  ])("shows %s %% as %s", (progress, shown) => {
    expect(shownPercent(progress)).toBe(shown);
  });
});
