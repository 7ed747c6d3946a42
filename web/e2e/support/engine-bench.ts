// The prepared-input measure: passes preprocessed into pooled inputs and inferred later (as idle
// sampling holds frames) against passes preprocessed into the session input and inferred at once,
// on one decoded frame of the ball video, in the session mode the page gets.
import type { Page } from "@playwright/test";

export interface PreparedInputsMeasure {
  mode: string;
  /** Fastest milliseconds of `passes` passes, prepared and inferred at once. */
  direct: number;
  /** Fastest milliseconds of `passes` passes held in pooled inputs, then inferred. */
  held: number;
  /** Pooled inputs made: the most held at once. */
  made: number;
}

export function measurePreparedInputs(page: Page, url: string, opts: { preprocess: string; passes: number; repeats: number }): Promise<PreparedInputsMeasure> {
  return page.evaluate(
    async ({ url, preprocess, passes, repeats }) => {
      const engine = window.__velmoraEngine!;
      const loaded = await engine.ModelSession.load("/model/velmora-rally.onnx", preprocess, engine.ortSetup);
      if (!loaded.ok) throw new Error(loaded.error);
      const session = loaded.session;
      const source = await engine.openDecodeSource({ kind: "url", url });
      let frame: VideoFrame | null = null;
      for await (const item of source.frames(1, 0, 15, 1.05)) frame = item.frame;
      const fg = engine.frameGeometry(frame!);
      const [plan] = engine.planPasses(fg, { areaPolygon: null, cropOnlyWithRoi: false });
      session.upload(frame!);
      const direct = async () => {
        const start = performance.now();
        for (let i = 0; i < passes; i++) await session.runSession(session.preparePass(frame!, plan));
        return performance.now() - start;
      };
      const held = async () => {
        const start = performance.now();
        const inputs = [];
        for (let i = 0; i < passes; i++) {
          const input = session.acquirePrepared();
          session.preparePass(frame!, plan, input);
          inputs.push(input);
        }
        for (const input of inputs) {
          await session.runSession(session.loadPrepared(input));
          session.releasePrepared(input);
        }
        return performance.now() - start;
      };
      await direct();
      await held();
      let best = { direct: Infinity, held: Infinity };
      for (let r = 0; r < repeats; r++) {
        best = { direct: Math.min(best.direct, await direct()), held: Math.min(best.held, await held()) };
      }
      frame!.close();
      return { mode: session.mode, ...best, made: session.preparedMade };
    },
    { url, ...opts },
  );
}
