import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { saveEditIntervals } from "@/bridge/commands";
import { installFakeShell, type FakeShell } from "@test-support/fake";

import { EditAutosave, type SaveStatus } from "./edit-autosave";
import type { Interval } from "./interval-list";

const SAVED: Interval[] = [{ start: 1, end: 2 }];
const A: Interval[] = [{ start: 1, end: 3 }];
const B: Interval[] = [{ start: 1, end: 4 }];
const text = (list: Interval[]) => JSON.stringify(list);

let fake: FakeShell;
let failed: unknown[];
let autosave: EditAutosave;
let statuses: SaveStatus[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  fake = installFakeShell({
    projects: [
      { id: "p1", name: "Finale" },
      { id: "p2", name: "Semifinale" },
    ],
  });
  failed = [];
  autosave = new EditAutosave({ save: saveEditIntervals, onSaveFailed: (e) => failed.push(e) });
  statuses = [];
  autosave.subscribeStatus(() => statuses.push(autosave.getStatus()));
  autosave.loaded("p1", SAVED);
});
afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

const saves = () => fake.backend.callsOf("save_edit_intervals");
const stored = (id = "p1") => fake.store.edit(id)?.intervals_json;

/** A save command held until the test lets it answer. */
function holdSaves() {
  const held: Array<{ args: Record<string, unknown>; answer: (error?: string) => void }> = [];
  fake.backend.add("save_edit_intervals", ({ args }) => {
    const payload = args.payload;
    return new Promise((resolve, reject) => {
      held.push({
        args: payload,
        answer: (error) => {
          if (error) reject(error);
          else {
            fake.store.setEdit(String(payload.projectId), String(payload.intervalsJson), null);
            resolve(null);
          }
        },
      });
    });
  });
  return held;
}

describe("autosave", () => {
  it("writes only the last list of a burst, 250 ms after it", async () => {
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(100);
    autosave.changed("p1", B);
    await vi.advanceTimersByTimeAsync(249);
    expect(saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toEqual([{ projectId: "p1", intervalsJson: text(B) }]);
    expect(stored()).toBe(text(B));
  });

  it("an undo back to the stored list before the timer writes nothing", async () => {
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(100);
    autosave.changed("p1", SAVED);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toEqual([]);
    expect(statuses).toEqual([]);
  });

  it("loading never saves", async () => {
    autosave.loaded("p1", A);
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toEqual([]);
  });

  it("takes no change before a list was loaded", async () => {
    const fresh = new EditAutosave({ save: saveEditIntervals, onSaveFailed: () => {} });
    fresh.changed("p1", A);
    fresh.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toEqual([]);
  });

  it("shows saving, then saved, then idle a second later", async () => {
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    expect(statuses).toEqual(["saving", "saved"]);
    await vi.advanceTimersByTimeAsync(999);
    expect(autosave.getStatus()).toBe("saved");
    await vi.advanceTimersByTimeAsync(1);
    expect(statuses).toEqual(["saving", "saved", "idle"]);
  });

  it("a failed save shows the error until the next save, which writes the list again", async () => {
    fake.backend.fail("save_edit_intervals", "Failed to save edit intervals: disk I/O error");
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    expect(failed).toEqual(["Failed to save edit intervals: disk I/O error"]);
    expect(statuses).toEqual(["saving", "error"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(autosave.getStatus()).toBe("error");
    expect(saves()).toHaveLength(1);

    fake.store.register(fake.backend);
    autosave.changed("p1", B);
    await vi.advanceTimersByTimeAsync(250);
    expect(stored()).toBe(text(B));
    expect(autosave.getStatus()).toBe("saved");
  });

  it("a failed save is written by the next flush even without a further change", async () => {
    fake.backend.fail("save_edit_intervals", "disk full");
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    fake.store.register(fake.backend);
    autosave.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(stored()).toBe(text(A));
  });

  it("a change back to the list that failed to save is still written", async () => {
    fake.backend.fail("save_edit_intervals", "disk full");
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    fake.store.register(fake.backend);
    autosave.changed("p1", B);
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    expect(stored()).toBe(text(A));
  });
});

describe("flushing", () => {
  it("writes the waiting list at once under its own project, without the badge", async () => {
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(100);
    autosave.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves()).toEqual([{ projectId: "p1", intervalsJson: text(A) }]);
    expect(statuses).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toHaveLength(1);
  });

  it("with nothing waiting writes nothing", async () => {
    autosave.flush();
    autosave.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toEqual([]);
  });

  it("a failed flush writes the console line and the error status, and is retried", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.backend.fail("save_edit_intervals", "disk full");
    autosave.changed("p1", A);
    autosave.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(error).toHaveBeenCalledWith("[EditingView] Failed to flush pending save:", "disk full");
    expect(failed).toEqual([]);
    expect(autosave.getStatus()).toBe("error");
    fake.store.register(fake.backend);
    autosave.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(stored()).toBe(text(A));
  });
});

describe("the order of saves", () => {
  it("a save waits until the one before it has answered", async () => {
    const held = holdSaves();
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    autosave.changed("p1", B);
    await vi.advanceTimersByTimeAsync(250);
    expect(held.map((h) => h.args.intervalsJson)).toEqual([text(A)]);
    held[0].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(held.map((h) => h.args.intervalsJson)).toEqual([text(A), text(B)]);
    held[1].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(stored()).toBe(text(B));
  });

  it("going back to the stored list while a save is under way writes it after that save", async () => {
    const held = holdSaves();
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    autosave.changed("p1", SAVED);
    await vi.advanceTimersByTimeAsync(250);
    held[0].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(held.map((h) => h.args.intervalsJson)).toEqual([text(A), text(SAVED)]);
    held[1].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(stored()).toBe(text(SAVED));
  });

  it("a saved badge is not shown while a newer save is under way", async () => {
    const held = holdSaves();
    autosave.changed("p1", A);
    await vi.advanceTimersByTimeAsync(250);
    autosave.changed("p1", B);
    autosave.flush();
    held[0].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(autosave.getStatus()).toBe("saving");
    held[1].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(autosave.getStatus()).toBe("saved");
    await vi.advanceTimersByTimeAsync(1000);
    expect(autosave.getStatus()).toBe("idle");
  });
});

describe("settle", () => {
  it("resolves once the list on screen is stored", async () => {
    autosave.changed("p1", A);
    await autosave.settle();
    expect(stored()).toBe(text(A));
  });

  it("rejects with the failure when the list on screen could not be stored", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.backend.fail("save_edit_intervals", "disk full");
    autosave.changed("p1", A);
    await expect(autosave.settle()).rejects.toBe("disk full");
  });
});
