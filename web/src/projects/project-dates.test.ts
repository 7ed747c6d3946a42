import { afterEach, describe, expect, it } from "vitest";

import { headerDay, parseStoreTime, relativeDay, sidebarDateLine } from "@/projects/project-dates";
import { selectionAfterDelete, sortProjects } from "@/projects/project-list";

const stamp = (iso: string) => iso.replace("T", " ").slice(0, 19);
const project = (name: string, created_at: string, updated_at: string) => ({ name, created_at, updated_at });

describe("store time stamps", () => {
  it.each([
    ["2026-12-15 09:05:00", Date.UTC(2026, 11, 15, 9, 5, 0)],
    ["2026-12-15T09:05:00", Date.UTC(2026, 11, 15, 9, 5, 0)],
    ["2026-12-15T09:05:00.250Z", Date.UTC(2026, 11, 15, 9, 5, 0, 250)],
    ["", null],
    ["ieri", null],
  ])("reads %j as UTC", (text, ms) => {
    expect(parseStoreTime(text)).toBe(ms);
  });
});

describe("the project order", () => {
  it("puts the newest activity first, falls back to the creation time and puts projects without time last", () => {
    const list = [
      project("old", "2026-01-01 10:00:00", "2026-01-02 10:00:00"),
      project("never", "", ""),
      project("created only", "2026-03-01 10:00:00", ""),
      project("touched", "2025-01-01 10:00:00", "2026-05-01 08:00:00"),
      project("also never", "", ""),
    ];
    expect(sortProjects(list).map((p) => p.name)).toEqual(["touched", "created only", "old", "never", "also never"]);
  });

  it("selects the first other project after a deletion, or none", () => {
    const list = [{ id: "a" }, { id: "b" }, { id: "c" }];
    expect(selectionAfterDelete(list, "a")).toBe("b");
    expect(selectionAfterDelete(list, "b")).toBe("a");
    expect(selectionAfterDelete([{ id: "a" }], "a")).toBeNull();
    expect(selectionAfterDelete([], "a")).toBeNull();
  });
});

// Kiritimati is 14 hours ahead of UTC and Pago Pago 11 behind: a store time read as local time
// would land on another calendar day there.
describe.each(["Pacific/Kiritimati", "Pacific/Pago_Pago", "Europe/Rome"])("day labels in %s", (timeZone) => {
  // Noon of a day of 2026 in the zone.
  const noonIn = (zone: string, month = 11, day = 15) => {
    const guess = Date.UTC(2026, month, day, 12);
    const shown = new Date(new Date(guess).toLocaleString("en-US", { timeZone: zone })).getTime();
    const utcShown = new Date(new Date(guess).toLocaleString("en-US", { timeZone: "UTC" })).getTime();
    return guess - (shown - utcShown);
  };
  const now = noonIn(timeZone);
  const clock = { now, timeZone };
  const hours = (h: number) => stamp(new Date(now + h * 3_600_000).toISOString());

  it.each([
    { at: -1, line: "Oggi · Pronto" },
    { at: -11.5, line: "Oggi · Pronto" },
    { at: -12.5, line: "Ieri · Pronto" },
    { at: -35, line: "Ieri · Pronto" },
    { at: -37, line: "13 dic · Pronto" },
  ])("$at hours before noon gives $line", ({ at, line }) => {
    expect(sidebarDateLine(project("p", "2020-01-01 00:00:00", hours(at)), "Pronto", clock)).toBe(line);
  });

  it("writes an earlier month's date with two digits and the short month", () => {
    const march3 = noonIn(timeZone, 2, 3);
    expect(relativeDay(march3, clock)).toBe("03 mar");
    expect(sidebarDateLine(project("p", stamp(new Date(march3).toISOString()), ""), "In pausa", clock)).toBe("03 mar · In pausa");
  });

  it("has no day for a project without times in the sidebar, and today in the header", () => {
    expect(sidebarDateLine(project("p", "", ""), "Da analizzare", clock)).toBe("Ora · Da analizzare");
    expect(headerDay(project("p", "", ""), clock)).toBe("Oggi");
    expect(headerDay(project("p", hours(-1), ""), clock)).toBe("Oggi");
    expect(headerDay(project("p", hours(-20), hours(-20)), clock)).toBe("14 dic");
  });
});

describe("the page's own time zone", () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });

  it("is used when no zone is given", () => {
    process.env.TZ = "Pacific/Kiritimati";
    // 23:30 UTC on the 14th is already 13:30 of the 15th in Kiritimati.
    const now = Date.UTC(2026, 11, 15, 0, 30);
    expect(sidebarDateLine(project("p", "2026-12-14 23:30:00", ""), "Pronto", { now })).toBe("Oggi · Pronto");
    expect(sidebarDateLine(project("p", "2026-12-14 09:00:00", ""), "Pronto", { now })).toBe("Ieri · Pronto");
  });
});
