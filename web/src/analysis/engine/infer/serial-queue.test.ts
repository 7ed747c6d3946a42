import { describe, expect, it } from "vitest";
import { SerialQueue } from "./serial-queue";

const tick = () => new Promise((r) => setTimeout(r, 1));

describe("SerialQueue", () => {
  it("runs one task at a time, in queue order, whatever each takes", async () => {
    const q = new SerialQueue();
    const events: string[] = [];
    let running = 0;
    const task = (name: string, ticks: number) => async () => {
      running += 1;
      expect(running).toBe(1);
      events.push(`${name}+`);
      for (let i = 0; i < ticks; i++) await tick();
      events.push(`${name}-`);
      running -= 1;
      return name;
    };
    const answers = await Promise.all([q.run(task("a", 3)), q.run(task("b", 0)), q.run(task("c", 1))]);
    expect(answers).toEqual(["a", "b", "c"]);
    expect(events).toEqual(["a+", "a-", "b+", "b-", "c+", "c-"]);
  });

  it("passes a failure to its caller and goes on with the next task", async () => {
    const q = new SerialQueue();
    const failed = q.run(() => {
      throw new Error("nope");
    });
    const next = q.run(async () => "after");
    await expect(failed).rejects.toThrow("nope");
    await expect(next).resolves.toBe("after");
  });
});
