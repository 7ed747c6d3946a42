import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

/** The web application's folder. */
export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
/** The static export served to the browser. */
export const OUT_DIR = path.join(WEB_DIR, "out");

/**
 * The path on the application's origin of a file the web build publishes under a hashed name
 * (`/_next/static/media/{stem}.{hash}{ext}`), such as ONNX Runtime Web's modules.
 */
export function publishedAsset(stem: string, ext: string): string {
  const media = path.join(OUT_DIR, "_next", "static", "media");
  const names = readdirSync(media).filter((n) => n.startsWith(`${stem}.`) && n.endsWith(ext));
  if (names.length !== 1) throw new Error(`expected one ${stem}.*${ext} in ${media}, found ${names.length}`);
  return `/_next/static/media/${names[0]}`;
}
