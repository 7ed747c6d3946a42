import { describe, expect, it } from "vitest";

import type { ScreenName } from "@/frame/consent-store";
import { startScreenTimer, type ScreenTimerEnv } from "@/frame/screen-timer";

function fakeEnv() {
  let now = 1000;
  const hides = new Set<() => void>();
  const reports: Array<[ScreenName, number]> = [];
  const env: ScreenTimerEnv = {
    now: () => now,
    onPageHide: (callback) => {
      hides.add(callback);
      return () => hides.delete(callback);
    },
    report: (screen, seconds) => reports.push([screen, seconds]),
  };
  return {
    env,
    reports,
    advance: (ms: number) => (now += ms),
    hide: () => [...hides].forEach((h) => h()),
    listening: () => hides.size,
  };
}

describe("the screen timer", () => {
  it("reports the time on the screen when it is left", () => {
    const t = fakeEnv();
    const stop = startScreenTimer("editor", t.env);
    t.advance(2600);
    stop();
    expect(t.reports).toEqual([["editor", 2.6]]);
    expect(t.listening()).toBe(0);
  });

  it("reports on page hide and counts again from there", () => {
    const t = fakeEnv();
    const stop = startScreenTimer("analysis", t.env);
    t.advance(5000);
    t.hide();
    t.advance(1500);
    stop();
    expect(t.reports).toEqual([
      ["analysis", 5],
      ["analysis", 1.5],
    ]);
  });

  it("a new screen starts its own count", () => {
    const t = fakeEnv();
    const stopHome = startScreenTimer("home", t.env);
    t.advance(3000);
    stopHome();
    const stopArea = startScreenTimer("playing_area", t.env);
    t.advance(400);
    stopArea();
    expect(t.reports).toEqual([
      ["home", 3],
      ["playing_area", 0.4],
    ]);
  });
});
