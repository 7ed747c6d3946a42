import { describe, expect, it } from "vitest";
import { PreparedPool } from "./prepared-pool";

describe("PreparedPool", () => {
  it("hands out the most recently returned input and grows to the most held at once", () => {
    let n = 0;
    const pool = new PreparedPool(() => ({ id: ++n }));
    const a = pool.acquire();
    const b = pool.acquire();
    const c = pool.acquire();
    expect([a.id, b.id, c.id]).toEqual([1, 2, 3]);
    pool.release(a);
    pool.release(c);
    expect(pool.acquire()).toBe(c);
    expect(pool.acquire()).toBe(a);
    expect(pool.acquire().id, "a new one when none is free").toBe(4);
    for (const x of [a, b, c]) pool.release(x);
    expect(pool.made).toBe(4);
    expect(pool.available).toBe(3);
    for (let i = 0; i < 3; i++) pool.acquire();
    expect(pool.made, "reused, not made").toBe(4);
  });
});
