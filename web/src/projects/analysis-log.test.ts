import { describe, expect, it } from "vitest";

import { logTimeOfDay, parseStoredLog } from "@/projects/analysis-log";

describe("the stored analysis log", () => {
  it("turns every time back into a date", () => {
    const log = parseStoredLog('[{"time":"2026-12-15T09:05:03.000Z","message":"Avvio estrazione..."},{"time":"x","message":"?"}]');
    expect(log[0]).toEqual({ time: new Date(Date.UTC(2026, 11, 15, 9, 5, 3)), message: "Avvio estrazione..." });
    expect(Number.isNaN((log[1].time as Date).getTime())).toBe(true);
    expect(parseStoredLog(null)).toEqual([]);
  });

  it.each(["{", '{"time":1}', "null"])("refuses %j", (text) => {
    expect(() => parseStoredLog(text)).toThrow();
  });

  it.each([
    { time: new Date(Date.UTC(2026, 11, 15, 9, 5, 3)), zone: "Europe/Rome", text: "10:05:03" },
    { time: "2026-12-15T23:59:59.000Z", zone: "Pacific/Kiritimati", text: "13:59:59" },
    { time: "2026-12-15T00:00:00.000Z", zone: "UTC", text: "00:00:00" },
    { time: "not a time", zone: "UTC", text: "--:--:--" },
  ])("shows $time at $text in $zone", ({ time, zone, text }) => {
    expect(logTimeOfDay(time, zone)).toBe(text);
  });
});
