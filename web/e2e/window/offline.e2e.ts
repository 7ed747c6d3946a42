// Nothing leaves the machine: the application, started under strace, analyses a video with the
// bundled model, and every socket it and its children open is a Unix or netlink socket or an
// IP socket to loopback; the inference library writes no "Microsoft" folder into the cache home.
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";

import { WEB_DIR } from "../support/paths";
import { rallyVideo } from "../support/rally-video";
import type { Session } from "./webdriver";
import { BINARY, callOffEngineTest, expect, expectNoPolicyViolations, startApp, test, type AppHome } from "./support";

const SOCKETS = path.join(WEB_DIR, "..", "tests", "support", "sockets.py");
const traceLog = (home: AppHome) => path.join(home.dir, "sockets.log");

interface Verdict {
  sockets: Record<string, number>;
  ipConnects: string[];
  faults: string[];
}

test.describe("no traffic leaves the machine", () => {
  test.setTimeout(240_000);
  test.skip(!existsSync("/usr/bin/strace"), "strace is missing (scripts/setup installs it)");

  /** The executable under strace, which records into the test's folder. */
  function tracedBinary(home: AppHome): string {
    const wrapper = path.join(home.dir, "velmora-traced");
    writeFileSync(
      wrapper,
      `#!/bin/sh\n# LeakSanitizer cannot run under ptrace.\nexport ASAN_OPTIONS="\${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"\nexec strace -f --seccomp-bpf -qq -e trace=socket,connect -e signal=none -o '${traceLog(home)}' -- '${BINARY}' "$@"\n`,
      {
        mode: 0o755,
      },
    );
    return wrapper;
  }

  test("an analysis with the bundled model opens loopback and local sockets only", async ({ home }) => {
    const started = Date.now();
    const running = await startApp(home, { binary: tracedBinary(home) });
    try {
      await analyse(running.app, home, started);
      await expectNoPolicyViolations(running.app);
    } finally {
      await running.stop();
    }
    const verdict = judge(home);
    console.log(`sockets: ${JSON.stringify(verdict.sockets)}, IP connects: ${JSON.stringify(verdict.ipConnects)}`);
    expect(verdict.sockets.AF_UNIX ?? 0, "the trace recorded the sockets").toBeGreaterThan(0);
    expect(verdict.faults).toEqual([]);
  });
});

async function analyse(app: Session, home: AppHome, started: number): Promise<void> {
  await callOffEngineTest(app);
  const video = rallyVideo(home.dir, "breve.mp4", 6, [[1, 4]]);
  const id = await app.evaluate<string>(
    `async (path) => {
        const c = window.__velmoraClient;
        const p = await c.commands.createProject("Rete");
        await c.commands.updateProjectVideoPath(p.id, path);
        await c.runs.startAnalysis(p.id, { videoSrc: c.videoUrl(path), roi: null, showPreview: false, logs: [], progress: 0 });
        return p.id;
      }`,
    video.file,
  );
  const phase = `window.__velmoraClient.runs.getAnalysisState().runs.get(${JSON.stringify(id)})?.phase`;
  await app.waitFor(`${phase} === "completed" || ${phase} === "error"`, 180_000);
  const logs = await app.execute<string[]>(`return window.__velmoraClient.runs.getAnalysisState().runs.get(arguments[0]).logs.map((l) => l.message);`, id);
  expect(await app.execute<string>(`return ${phase};`)).toBe("completed");
  expect(logs).toContain("=== Ball Tracking Analysis (Native) ===");
  // The library's collector is looked up some seconds after its environment is made: stay
  // half a minute in all.
  await new Promise((r) => setTimeout(r, Math.max(0, 30_000 - (Date.now() - started))));
}

/** The verdict of tests/support/sockets.py on the trace and the cache homes. */
function judge(home: AppHome): Verdict {
  let out: string;
  try {
    out = execFileSync("python3", [SOCKETS, "check", traceLog(home), path.join(home.dir, "cache"), path.join(home.dir, "home", ".cache")], {
      encoding: "utf8",
    });
  } catch (error) {
    out = (error as { stdout: string }).stdout;
  }
  return JSON.parse(out) as Verdict;
}
