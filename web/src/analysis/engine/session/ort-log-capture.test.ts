import { describe, expect, it } from "vitest";
import { captureOrtLogs } from "./ort-log-capture";

function fakeConsole() {
  const seen: string[] = [];
  const c = {
    warn: (...a: unknown[]) => void seen.push(`warn ${a.join(" ")}`),
    error: (...a: unknown[]) => void seen.push(`error ${a.join(" ")}`),
    log: (...a: unknown[]) => void seen.push(`log ${a.join(" ")}`),
  };
  return { c, seen, originals: { ...c } };
}

describe("captureOrtLogs", () => {
  it("keeps the runtime's lines, passes every line on and restores the console", async () => {
    const { c, seen, originals } = fakeConsole();
    const lines: string[] = [];
    const answer = await captureOrtLogs(
      lines,
      async () => {
        c.warn("2026-01-01 [W:onnxruntime:, session_state.cc:1] Some nodes were not assigned");
        c.log("Removing initializer", 42, { a: 1 });
        c.error("Failed: Execution Provider WebGPU");
        c.log("VerifyEachNodeIsAssignedToAnEp");
        c.warn("[E:x] broken");
        c.log("nothing to see");
        c.log("GRAPH CAPTURE is off");
        return 7;
      },
      c,
    );
    expect(answer).toBe(7);
    expect(lines).toEqual([
      "[ORT] 2026-01-01 [W:onnxruntime:, session_state.cc:1] Some nodes were not assigned",
      "[ORT] Failed: Execution Provider WebGPU",
      "[ORT] VerifyEachNodeIsAssignedToAnEp",
      "[ORT] [E:x] broken",
      "[ORT] GRAPH CAPTURE is off",
    ]);
    expect(seen).toHaveLength(7);
    expect(seen[1]).toBe("log Removing initializer 42 [object Object]");
    expect(c).toEqual(originals);
  });

  it("restores the console when the step fails", async () => {
    const { c, originals } = fakeConsole();
    const lines: string[] = [];
    await expect(
      captureOrtLogs(
        lines,
        async () => {
          c.error("onnxruntime: cannot load");
          throw new Error("no session");
        },
        c,
      ),
    ).rejects.toThrow("no session");
    expect(lines).toEqual(["[ORT] onnxruntime: cannot load"]);
    expect(c.warn).toBe(originals.warn);
    expect(c.error).toBe(originals.error);
    expect(c.log).toBe(originals.log);
  });
});
