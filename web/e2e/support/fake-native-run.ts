// A native engine for the mock bridge: `analysis_start` answers a run id and then streams the
// frames of the asked span at 15 per second in batches of 8, with a ball in play during the given
// rallies, and "ended"; `analysis_stop` ends the stream with "stopped".
import type { Page } from "@playwright/test";

export interface FakeNativeRunOptions {
  /** [start, end] seconds in which a ball moves across the frame. */
  rallies: [number, number][];
  /** Milliseconds between two batches. */
  batchMs?: number;
}

export async function installFakeNativeRun(page: Page, options: FakeNativeRunOptions): Promise<void> {
  await page.addInitScript(
    ({ rallies, batchMs }) => {
      const backend = window.__velmoraMock!.backend;
      let nextRun = 1;
      const stops = new Map<number, () => void>();
      backend.add("analysis_start", ({ args, send }) => {
        const request = args.payload.request as { startFrame: number; durationSec: number };
        const channel = args.channel("onEvent");
        const runId = nextRun++;
        const last = Math.floor(request.durationSec * 15);
        let frame = request.startFrame;
        let timer: ReturnType<typeof setTimeout> | undefined;
        const ballAt = (t: number) => {
          if (!rallies.some(([a, b]) => t >= a && t <= b)) return [];
          const cx = 120 + 400 * Math.abs(((t / 0.8) % 2) - 1);
          const cy = 320 + 40 * Math.sin(5 * t);
          return [{ cx, cy, area: 144, conf: 0.92, x1: cx - 6, y1: cy - 6, x2: cx + 6, y2: cy + 6, pass: "full" }];
        };
        const step = () => {
          const frames = [];
          for (let i = 0; i < 8 && frame <= last; i++, frame++) {
            const timestamp = frame / 15;
            frames.push({ frameIdx: frame, timestamp, detections: ballAt(timestamp), timings: {}, log: "" });
          }
          if (frames.length) send(channel, { type: "results", frames });
          if (frame > last) {
            stops.delete(runId);
            send(channel, { type: "ended" });
            return;
          }
          timer = setTimeout(step, batchMs);
        };
        stops.set(runId, () => {
          clearTimeout(timer);
          send(channel, { type: "stopped" });
        });
        send(channel, { type: "log", lines: ["[ENGINE] fake native run"] });
        timer = setTimeout(step, batchMs);
        return runId;
      });
      backend.add("analysis_stop", ({ args }) => {
        const id = args.payload.runId as number;
        stops.get(id)?.();
        stops.delete(id);
        return null;
      });
    },
    { rallies: options.rallies, batchMs: options.batchMs ?? 40 },
  );
}
