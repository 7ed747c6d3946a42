// @vitest-environment jsdom
import { describe, expect, it } from "vitest";

import { isEditableTarget, isIOSPlatform, isMacPlatform, shortcutKey, type ShortcutAction } from "@/bridge/platform";

describe("shortcutKey", () => {
  it.each<{ action: ShortcutAction; mac: string; other: string }>([
    { action: "add", mac: "⌘ I", other: "Ctrl I" },
    { action: "split", mac: "⌘ B", other: "Ctrl B" },
    { action: "delete", mac: "⌘ Q", other: "Ctrl Q" },
    { action: "save", mac: "⌘ S", other: "Ctrl S" },
    { action: "undo", mac: "⌘ Z", other: "Ctrl Z" },
    { action: "redo", mac: "⌘ ⇧ Z", other: "Ctrl Y" },
  ])("labels $action as $mac and $other", ({ action, mac, other }) => {
    expect(shortcutKey(action, true)).toBe(mac);
    expect(shortcutKey(action, false)).toBe(other);
  });
});

const WINDOW_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15";

describe("platform detection", () => {
  it.each([
    { name: "the Linux window", nav: { userAgent: WINDOW_UA, platform: "Linux x86_64", maxTouchPoints: 0 }, ios: false, mac: false },
    { name: "an iPhone", nav: { userAgent: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", maxTouchPoints: 5 }, ios: true, mac: true },
    {
      name: "an iPad with a desktop user agent",
      nav: { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", maxTouchPoints: 5 },
      ios: true,
      mac: true,
    },
    { name: "a Mac", nav: { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", maxTouchPoints: 0 }, ios: false, mac: true },
    { name: "a Mac with one touch point", nav: { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", maxTouchPoints: 1 }, ios: false, mac: true },
    { name: "client hints saying macOS", nav: { userAgent: "Mozilla/5.0 (X11)", userAgentData: { platform: "macOS" } }, ios: false, mac: true },
    {
      name: "client hints saying Linux on a Mac-like agent",
      nav: { userAgent: "Mozilla/5.0 (Macintosh)", userAgentData: { platform: "Linux" } },
      ios: false,
      mac: false,
    },
    { name: "empty client hints", nav: { userAgent: "Mozilla/5.0 (Macintosh)", userAgentData: { platform: "" } }, ios: false, mac: true },
    { name: "Windows", nav: { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", userAgentData: { platform: "Windows" } }, ios: false, mac: false },
    { name: "no navigator", nav: undefined, ios: false, mac: false },
  ])("$name: iOS $ios, Mac $mac", ({ nav, ios, mac }) => {
    expect(isIOSPlatform(nav)).toBe(ios);
    expect(isMacPlatform(nav)).toBe(mac);
  });
});

describe("isEditableTarget", () => {
  const make = (html: string) => {
    document.body.innerHTML = html;
    return document.body.firstElementChild;
  };

  it.each([
    { html: "<input>", editable: true },
    { html: '<input type="search">', editable: true },
    { html: '<input type="number">', editable: true },
    { html: '<input type="checkbox">', editable: false },
    { html: '<input type="range">', editable: false },
    { html: "<textarea></textarea>", editable: true },
    { html: "<select><option>a</option></select>", editable: true },
    { html: '<div contenteditable="true"></div>', editable: true },
    { html: '<div contenteditable="false"></div>', editable: false },
    { html: "<button>x</button>", editable: false },
    { html: "<div></div>", editable: false },
  ])("$html: $editable", ({ html, editable }) => {
    expect(isEditableTarget(make(html))).toBe(editable);
  });

  it("counts the inside of editable content and refuses null and non-elements", () => {
    const host = make('<div contenteditable="true"><span>word</span></div>')!;
    expect(isEditableTarget(host.firstElementChild)).toBe(true);
    expect(isEditableTarget(null)).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
  });
});
