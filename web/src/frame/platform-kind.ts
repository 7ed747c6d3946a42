import { currentNavigator, isIOSPlatform, type NavigatorLike } from "@/bridge/platform";

/** Which title bar the platform gets: iOS devices none of the desktop parts, macOS room for the
 *  system's window buttons, every other platform its own window buttons. */
export type PlatformKind = "ios" | "mac" | "other";

/** The kind of the page's platform; null where there is no navigator (the pre-rendered page). */
export function platformKind(nav: NavigatorLike | undefined = currentNavigator()): PlatformKind | null {
  if (!nav) return null;
  if (isIOSPlatform(nav)) return "ios";
  if (/mac/i.test(nav.userAgent ?? "")) return "mac";
  return "other";
}
