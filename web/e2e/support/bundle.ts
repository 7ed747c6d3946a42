// Bundles a module of the web app (with the "@/" alias) into one classic script for a page.
import path from "node:path";

import { rolldown } from "rolldown";

import { WEB_DIR } from "./paths";

const bundles = new Map<string, Promise<string>>();

/** The entry (relative to web/) as an IIFE script; built once per test worker. */
export function bundleForPage(entry: string): Promise<string> {
  let script = bundles.get(entry);
  if (!script) {
    script = (async () => {
      const build = await rolldown({
        input: path.join(WEB_DIR, entry),
        platform: "browser",
        resolve: { alias: { "@": path.join(WEB_DIR, "src"), "@test-support": path.join(WEB_DIR, "test-support") } },
        transform: { define: { "process.env.NODE_ENV": '"production"' }, jsx: "react-jsx" },
        onLog(level, log, handler) {
          if (log.code !== "MODULE_LEVEL_DIRECTIVE") handler(level, log);
        },
      });
      const { output } = await build.generate({ format: "iife" });
      await build.close();
      return output[0].code;
    })();
    bundles.set(entry, script);
  }
  return script;
}
