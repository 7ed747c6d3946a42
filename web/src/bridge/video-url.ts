import { currentNavigator, type NavigatorLike } from "@/bridge/platform";

const APPLE_BASE = "velvideo://localhost/";
const OTHER_BASE = "http://velvideo.localhost/";

function isApplePlatform(nav: NavigatorLike | undefined): boolean {
  if (!nav) return false;
  return (nav.platform ?? "").toLowerCase().startsWith("mac") || (nav.userAgent ?? "").toLowerCase().includes("mac os x");
}

/** The `velvideo` URL through which the web view reads a local file: the whole path encoded as
 *  one URI component ("/" becomes "%2F"), under the Apple form or the http form. */
export function videoUrl(path: string, nav: NavigatorLike | undefined = currentNavigator()): string {
  return (isApplePlatform(nav) ? APPLE_BASE : OTHER_BASE) + encodeURIComponent(path);
}

/** The local file path of a `velvideo` URL (either form); null for anything else or a broken escape. */
export function nativeVideoPath(value: unknown): string | null {
  if (typeof value !== "string") return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.protocol !== "velvideo:" && url.hostname !== "velvideo.localhost") return null;
  const encoded = url.pathname.startsWith("/") ? url.pathname.slice(1) : url.pathname;
  try {
    return decodeURIComponent(encoded);
  } catch {
    return null;
  }
}
