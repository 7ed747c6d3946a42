import path from "node:path";
import { fileURLToPath } from "node:url";

/** The web application's folder. */
export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
/** The static export served to the browser. */
export const OUT_DIR = path.join(WEB_DIR, "out");
