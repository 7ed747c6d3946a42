// What a killed export left in the cache is swept at the next start, before the page can ask
// for an export, and the export cache is private to the user.
import { mkdirSync, existsSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";

import { expect, startApp, test } from "./support";

test("a stale segment folder is gone once the application has started, and the export cache is private", async ({ home }) => {
  const cache = path.join(home.dir, "cache", "com.velmora.app");
  const stale = path.join(cache, "export", "0b7c2f0e-5d1a-4c7e-9f42-3c1d2e4f5a6b");
  mkdirSync(stale, { recursive: true, mode: 0o755 });
  writeFileSync(path.join(stale, "seg_0000.mp4"), "clip of a match", { mode: 0o644 });
  const running = await startApp(home);
  try {
    expect(existsSync(stale), "the stale folder").toBe(false);
    expect(statSync(path.join(cache, "export")).mode & 0o777).toBe(0o700);
    expect(statSync(cache).mode & 0o777).toBe(0o700);
  } finally {
    await running.stop();
  }
});
